// main() for tests that need a QApplication. Runs offscreen unless a platform is chosen.
#include <QApplication>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

// Leak checking is off for the GUI tests: Mesa's software OpenGL allocates from code without
// frame pointers, so its leaks cannot be told apart from ours. Library tests keep it on.
extern "C" int __lsan_is_turned_off() { return 1; }

int main(int argc, char** argv)
{
    // Without an X server the xcb platform cannot start: fall back to offscreen.
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    if (!platform || (std::string(platform) == "xcb" && !std::getenv("DISPLAY")))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
