// Writes the program's artwork: the keyed picture, the Windows icon, the desktop icons and the
// X11 window icon. The output is the same, byte for byte, on every run.
#include "Encoders.h"
#include "Icons.h"
#include "Picture.h"

#include <cstdio>
#include <exception>
#include <filesystem>
#include <string>

// Returns 0 on success, 1 when the picture breaks a fact or an exception is caught, and 2 for a
// wrong number of arguments.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTDIR\n", argv[0]);
        return 2;
    }
    try {
        using namespace artgen;
        const std::filesystem::path outDir = argv[1];
        // This also creates the output directory itself, as the parent of icons; directories that
        // already exist are no error.
        std::filesystem::create_directories(outDir / "icons");

        const Image<Rgb8> picture = renderPicture();
        const std::vector<std::string> broken = checkPicture(picture);
        for (const std::string& line : broken)
            std::fprintf(stderr, "picture: %s\n", line.c_str());
        // Every broken fact has been printed by now, and no artwork has been written yet.
        if (!broken.empty()) return 1;
        writeFile((outDir / "picture.bmp").string(), encodeBmp(picture));
        writeFile((outDir / "picture.keyruns").string(), encodeKeyRuns(picture, kKeyColour));

        std::vector<Image<Rgba8>> windowIcons;
        for (const int size : kIconSizes) {
            const Image<Rgba8> icon = renderIcon(size);
            writeFile(
                (outDir / "icons" / ("nuberaponuka-" + std::to_string(size) + ".png")).string(),
                encodePng(icon));
            // Gathered in the order of kIconSizes for the one file written after the loop, which
            // therefore cannot be written earlier.
            if (size <= 64) windowIcons.push_back(icon);
            if (size == 32)
                writeFile((outDir / "nuberaponuka.ico").string(),
                          encodeIco(toSixteenColours(icon)));
        }
        writeFile((outDir / "nuberaponuka-icon.argb").string(), encodeWindowIcon(windowIcons));
        std::printf(
            "picture: %d x %d, figures and facts as required, colours at least %d from the key\n",
            picture.width, picture.height, kMinKeyDistance);
    } catch (const std::exception& error) {
        // Files written before the exception are left in place, so the exit code is what tells a
        // partial set from a full one.
        std::fprintf(stderr, "artgen: %s\n", error.what());
        return 1;
    }
    return 0;
}
