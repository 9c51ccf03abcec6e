// What the parts of the page share: the session, the folder's files and the open editors.

export const state = {
  session: null,    // models and bands, from /api/session
  files: [],        // the folder's personalities
  editors: [],      // the open personalities
  current: null,    // the editor shown
  clipboard: null,  // channels copied, as rows of {key: value}
};
