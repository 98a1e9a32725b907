// Only own members of the page's object are reached: nothing else of the
// page's globals, and nothing inherited from Object.prototype. `done` gets
// whether the member ran and its result as JSON, or the reason it failed.
(name, args, done) => {
  const fail = (error) => done(false, String(error));
  const succeed = (result) => {
    let text;
    try { text = JSON.stringify(result === undefined ? null : result); } catch (error) { fail(error); return; }
    done(true, typeof text === 'string' ? text : 'null');
  };
  try {
    const api = typeof shellApi === 'object' && shellApi !== null ? shellApi : null;
    if (!api || !Object.prototype.hasOwnProperty.call(api, name)) { done(true, 'null'); return; }
    const member = api[name];
    Promise.resolve(typeof member === 'function' ? member(...JSON.parse(args)) : member).then(succeed, fail);
  } catch (error) {
    fail(error);
  }
}
