// A shared library that has none of the functions its name promises: built as libfontconfig.so.1
// or libwayland-client.so.0, it stands in for a broken library in the program's library path.
extern "C" int empty_library_marker() {
    return 0;
}
