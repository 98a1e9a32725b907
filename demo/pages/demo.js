// Every Morv page tells the launcher around it what its tab should be called
// and where the tab should reopen next time, with an "UPDATE_TITLE" message
// to its parent window. Outside the launcher there is no parent to tell.
function reportTitle(title) {
  if (window.parent === window) return;
  window.parent.postMessage({ type: "UPDATE_TITLE", title: title, url: location.href }, "*");
}

window.addEventListener("load", () => reportTitle(document.title));
