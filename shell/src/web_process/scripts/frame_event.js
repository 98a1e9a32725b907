// Tells the launcher page by the event `name` on the tab frame element
// `frame`.
(frame, name) => frame.dispatchEvent(new Event(name))
