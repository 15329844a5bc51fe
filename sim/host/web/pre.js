// Inside every house's module, before its runtime starts: phus-sim's standard
// output and error go to the process that runs the instance (process.js) byte
// for byte, and an exit ends the call that runs the program instead of the
// page or node.
Module["quit"] = function (status, toThrow) {
  throw toThrow;
};
Module["preRun"] = [function () {
  var host = Module["phusHost"];
  FS.init(function () {
    return null;
  }, function (b) {
    if (b !== null) host.writeByte(1, b);
  }, function (b) {
    if (b !== null) host.writeByte(2, b);
  });
}];
