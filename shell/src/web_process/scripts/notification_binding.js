// Binds `Notification` in the document's global scope, where its own
// scripts' names find it before the window's property; returns the
// function that sets it, which only the module holds. A classic script of
// the page that declares `Notification` at its top level with let, const
// or class then fails with a redeclaration error: the price of a name that
// no other document can reach.
let Notification; (made) => { Notification = made; }
