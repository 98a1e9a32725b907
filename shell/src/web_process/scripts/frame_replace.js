// Loads `url` into the tab frame `frame` in place of its document.
(frame, url) => frame.contentWindow.location.replace(url)
