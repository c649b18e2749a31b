// A shared library that has none of the functions its name promises: built as libfontconfig.so.1,
// libwayland-client.so.0 or libX11.so.6, it stands in for a broken library in the program's
// library path.
extern "C" int empty_library_marker() {
    return 0;
}
