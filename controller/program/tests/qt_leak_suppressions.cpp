// Qt keeps its font engines, their caches and its desktop-bus link in process-wide objects that
// it never frees; the leak checker is told so, and only about those libraries.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libQt6Gui.so\nleak:libfontconfig.so\nleak:libfreetype.so\nleak:libharfbuzz.so\nleak:libdbus-1.so\n";
}
