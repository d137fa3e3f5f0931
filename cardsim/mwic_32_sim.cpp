// A simulated contact reader with a 4442 card: 256 bytes of main memory, the
// 3-byte security code and the error counter (3 on a good card).
#include "CardImage.h"

#include <cstring>

namespace {

// Main memory takes image bytes 0 to 255, the security code 256 to 258 and the error counter 259,
// so kSize is 260 and kSize - 1 always indexes the counter.
constexpr size_t kMemory = 256;
constexpr size_t kSize = kMemory + 4;
// This is set only by a matching csc_4442 and cleared by ic_init, ic_exit or a wrong code;
// swr_4442 and wsc_4442 refuse to write while it is false.
bool verified = false;

bool load(std::vector<unsigned char>& image)
{
    // Each caller fills a fresh vector, so nothing of the card is kept here between calls.
    return cardsim::LoadImage(image, kSize);
}

} // namespace

extern "C" {

int ic_init(int port, long baud)
{
    cardsim::Log("ic_init " + std::to_string(port) + " " + std::to_string(baud));
    verified = false;
    // On success this returns the handle 5; a port outside 0 to 255 or a forced failure gives -1.
    return port >= 0 && port < 256 && !cardsim::Forced("ic_init") ? 5 : -1;
}

int ic_exit(int)
{
    cardsim::Log("ic_exit");
    verified = false;
    return 0;
}

int get_status(int, short* present)
{
    if (cardsim::Forced("get_status"))
        return 1;
    std::vector<unsigned char> image;
    *present = load(image) ? 1 : 0;
    return 0;
}

int rsct_4442(int, unsigned char* counter)
{
    std::vector<unsigned char> image;
    if (cardsim::Forced("rsct_4442") || !load(image))
        return 1;
    *counter = image[kSize - 1];
    return 0;
}

int csc_4442(int, int length, const unsigned char* code)
{
    std::vector<unsigned char> image;
    // A counter of 0 refuses every comparison, so a card whose tries are used up stays locked even
    // to the right code.
    if (length != 3 || !load(image) || image[kSize - 1] == 0)
        return 1;
    verified = std::memcmp(image.data() + kMemory, code, 3) == 0;
    // A wrong code costs one try; the right one restores them.
    image[kSize - 1] = verified ? 3 : image[kSize - 1] - 1;
    cardsim::SaveImage(image);
    return verified ? 0 : 1;
}

int srd_4442(int, int offset, int length, unsigned char* buffer)
{
    std::vector<unsigned char> image;
    // offset + length may not pass 256: offset 250 with length 6 is read, but length 7 is refused,
    // so the code and the counter cannot be read this way.
    if (offset < 0 || length < 0 || offset + length > static_cast<int>(kMemory) || cardsim::Forced("srd_4442")
        || !load(image))
        return 1;
    std::memcpy(buffer, image.data() + offset, length);
    return 0;
}

int swr_4442(int, int offset, int length, const unsigned char* data)
{
    std::vector<unsigned char> image;
    if (!verified || offset < 0 || length < 0 || offset + length > static_cast<int>(kMemory)
        || cardsim::Forced("swr_4442") || !load(image))
        return 1;
    // Only main memory changes here, and the change lasts only if SaveImage succeeds.
    std::memcpy(image.data() + offset, data, length);
    cardsim::Log("swr_4442 " + std::to_string(offset));
    return cardsim::SaveImage(image) ? 0 : 1;
}

int wsc_4442(int, int length, const unsigned char* code)
{
    std::vector<unsigned char> image;
    if (!verified || length != 3 || cardsim::Forced("wsc_4442") || !load(image))
        return 1;
    // The new code is written over bytes 256 to 258, and verified stays set, so more writes need
    // no new comparison.
    std::memcpy(image.data() + kMemory, code, 3);
    return cardsim::SaveImage(image) ? 0 : 1;
}

} // extern "C"
