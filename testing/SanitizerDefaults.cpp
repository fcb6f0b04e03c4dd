// Sanitizer settings compiled into every test: leaks inside system libraries (Qt's platform
// plugins, fontconfig, Mesa, GDAL's drivers) are theirs, not ours.
extern "C" {

// The sanitizer runtime finds this hook by its unmangled name, hence the C linkage. A leak is
// dropped when any frame of its allocation stack matches one pattern.
const char* __lsan_default_suppressions()
{
    return "leak:libQt5Core\n"
           "leak:libQt5Gui\n"
           "leak:libQt5Widgets\n"
           "leak:libQt5OpenGL\n"
           "leak:libQt5Xml\n"
           "leak:libqoffscreen\n"
           "leak:libqxcb\n"
           "leak:libQt5XcbQpa\n"
           "leak:libfontconfig\n"
           "leak:libfreetype\n"
           "leak:libGLX\n"
           "leak:libGL.so\n"
           "leak:libGLdispatch\n"
           "leak:libglapi\n"
           "leak:swrast_dri\n"
           "leak:libLLVM\n"
           "leak:libX11\n"
           "leak:libxcb\n"
           "leak:libdbus\n"
           "leak:libglib\n"
           "leak:libgdal\n"
           "leak:libproj\n"
           "leak:libgeos\n"
           "leak:libsqlite3\n"
           "leak:libcurl\n"
           "leak:libgnutls\n"
           "leak:libp11-kit\n";
}

// Without this, a global defined in two loaded modules would be reported as an error.
const char* __asan_default_options() { return "detect_odr_violation=0"; }

// Halting ends the test at its first undefined behaviour; otherwise it could print the report and
// still pass.
const char* __ubsan_default_options() { return "print_stacktrace=1:halt_on_error=1"; }
}
