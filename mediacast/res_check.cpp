/*
 * Sorts a picture size by exact lookup in two fixed tables, the accepted one first. 1920 x 1080
 * answers 0, 800 x 600 answers -1 and 1024 x 600, found in neither, answers -2.
 */
#include "res_check.h"

#include <cstddef>

namespace {

struct Size {
    uint16_t width;
    uint16_t height;
};

constexpr Size kAccepted[] = {
    {1920, 1080}, {1920, 540}, {1680, 1050}, {1600, 900}, {1440, 900}, {1400, 1050},
    {1360, 768},  {1280, 720}, {1280, 800},  {1280, 1024}, {1024, 768}, {720, 480},
};

constexpr Size kRecognised[] = {
    {1440, 576}, {800, 600}, {720, 576}, {640, 480},
};

template <std::size_t N>
bool Listed(const Size (&list)[N], uint16_t width, uint16_t height)
{
    for (const Size &size : list)
        if (size.width == width && size.height == height)
            return true;
    return false;
}

} // namespace

int MediacastCheckRes(uint16_t width, uint16_t height)
{
    if (Listed(kAccepted, width, height))
        return 0;
    // A zero dimension answers -1 although no table holds it, so PlayUnsupported does not restart
    // the sensor for it.
    if (width == 0 || height == 0 || Listed(kRecognised, width, height))
        return -1;
    return -2;
}
