// The modules' code is the library vemo_wasm_<variant>; a link needs one
// source of its own.
