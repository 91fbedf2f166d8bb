// vemo-eq [options] INPUT OUTPUT, or INPUT... --out-dir DIR.
#include "command_equalize.h"

#include "command_batch.h"
#include "equalize.h"

namespace vemo_eq {

void RunEqualize(const CommandLine& cl) {
    const EqSettings eq = SettingsFrom(cl);
    const FileOptions options = FileOptionsFrom(cl);
    if (cl.Value("--out-dir"))
        return RunBatch(cl.positional, *cl.Value("--out-dir"), eq, options, JobsFrom(cl));
    if (cl.Value("--jobs")) UsageError("--jobs needs --out-dir DIR (many files at once)");
    if (cl.positional.size() != 2)
        UsageError(cl.positional.size() < 2
                       ? "give an INPUT and an OUTPUT file"
                       : "too many arguments: give one INPUT and one OUTPUT, or INPUT... "
                         "--out-dir DIR");
    EqualizeFile(cl.positional[0], cl.positional[1], eq, options);
}

}  // namespace vemo_eq
