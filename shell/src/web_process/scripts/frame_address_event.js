// Tells the launcher page by the event `name` on the tab frame element
// `frame`, with the address `url`.
(frame, name, url) => frame.dispatchEvent(new CustomEvent(name, { detail: url }))
