// Inside every house's module: Module.phusMain(args) runs phus-sim with the
// command line's arguments in this instance and gives its exit status, at
// once when the program ran through, or as a promise when it waited for the
// page (a sweep, a hand-over). An instance runs the program once.
Module["phusMain"] = function (args) {
  var argv = ["phus-sim"].concat(args).map(function (text) {
    var size = lengthBytesUTF8(text) + 1;
    var at = _malloc(size);
    stringToUTF8(text, at, size);
    return at;
  });
  var argvAt = _malloc(4 * (argv.length + 1));
  argv.forEach(function (at, i) {
    HEAP32[(argvAt >> 2) + i] = at;
  });
  HEAP32[(argvAt >> 2) + argv.length] = 0;
  // The program's end is always an exit: a return from main goes through
  // exit() too, which flushes the C streams and runs the exit handlers.
  function ended(e) {
    if (e instanceof ExitStatus) return e.status;
    throw e;
  }
  function returned(status) {
    try {
      _exit(status);
    } catch (e) {
      return ended(e);
    }
    return status;
  }
  try {
    var status = Module["_main"](argv.length, argvAt);
    if (Asyncify.currData) return Asyncify.whenDone().then(returned, ended);
    return returned(status);
  } catch (e) {
    return ended(e);
  }
};
Module["phusFiles"] = function () {
  // The files the program wrote where it runs (its working directory is /):
  // --html and --svg.
  var files = {};
  FS.readdir("/").forEach(function (name) {
    var path = "/" + name;
    if (FS.isFile(FS.stat(path).mode)) files[name] = FS.readFile(path);
  });
  return files;
};
