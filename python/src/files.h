// Audio files through vemo-eq's file pipeline (tools/vemo-eq/files): the
// module's equalize_file and the batch's planning are that code; this room
// only turns Python's arguments into its settings and its reports into
// results and exceptions.
#ifndef VEMO_PYTHON_FILES_H
#define VEMO_PYTHON_FILES_H

#include <pybind11/pybind11.h>

namespace vemo_py {

namespace py = pybind11;

// Adds _equalize_file, _format_names, _check_output_format and
// _find_clashes to the module.
void DefineFiles(py::module_& m);

}  // namespace vemo_py

#endif
