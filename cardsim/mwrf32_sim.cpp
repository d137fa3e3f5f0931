// A simulated contactless reader with an M1 card (64 blocks of 16 bytes, 16
// sectors of 4 blocks, the last of each the trailer: key A, access bytes, key B).
#include "CardImage.h"

#include <cstring>

namespace {

// Block b starts at offset b * 16, and the trailer of sector s is block s * 4 + 3.
constexpr size_t kSize = 64 * 16;
// The keys loaded into the reader are kept per sector and per slot, slot 0 for key A and slot 1
// for key B; as a namespace-scope array it starts zeroed.
unsigned char loadedKeys[16][2][6];
// This holds the sector last authenticated, or -1 for none; blockAllowed admits only the blocks of
// this sector.
int authenticated = -1;
bool selected = false;

int keySlot(int mode)
{
    // Mode 0 selects key A and mode 4 key B; any other mode gives -1, which every caller refuses.
    return mode == 4 ? 1 : mode == 0 ? 0 : -1;
}

bool hexToBytes(const char* hex, unsigned char* out, size_t count)
{
    // At least count * 2 characters are needed, and any characters after them are ignored; for
    // example, "A1ff" with count 2 gives the bytes A1 and FF.
    if (!hex || std::strlen(hex) < count * 2)
        return false;
    for (size_t i = 0; i < count; ++i) {
        unsigned v = 0;
        for (int j = 0; j < 2; ++j) {
            const char c = hex[i * 2 + j];
            // The shift comes before the OR, so the first digit of each pair becomes the high
            // nibble.
            v <<= 4;
            if (c >= '0' && c <= '9')
                v |= c - '0';
            else if (c >= 'a' && c <= 'f')
                v |= c - 'a' + 10;
            else if (c >= 'A' && c <= 'F')
                v |= c - 'A' + 10;
            else
                return false;
        }
        out[i] = static_cast<unsigned char>(v);
    }
    return true;
}

bool blockAllowed(int block)
{
    // For example, after sector 5 is authenticated, blocks 20 to 23 pass, and that includes the
    // trailer block 23.
    return selected && block >= 0 && block < 64 && block / 4 == authenticated;
}

} // namespace

extern "C" {

int rf_init(int port, long baud)
{
    cardsim::Log("rf_init " + std::to_string(port) + " " + std::to_string(baud));
    // On success this returns the handle 3.
    return port >= 0 && port < 256 && !cardsim::Forced("rf_init") ? 3 : -1;
}

int rf_exit(int)
{
    cardsim::Log("rf_exit");
    return 0;
}

int rf_halt(int)
{
    // Clearing both means rf_card and then rf_authentication must run again before any block can
    // be read or written.
    selected = false;
    authenticated = -1;
    return 0;
}

int rf_beep(int, int ms)
{
    cardsim::Log("rf_beep " + std::to_string(ms));
    return 0;
}

int rf_card(int, int, unsigned long* serial)
{
    std::vector<unsigned char> image;
    // Selecting a card drops any earlier authentication, so each rf_card must be followed by a new
    // rf_authentication.
    selected = cardsim::LoadImage(image, kSize) && !cardsim::Forced("rf_card");
    authenticated = -1;
    if (selected && serial)
        *serial = 0x5A5A0001;
    return selected ? 0 : 1;
}

int rf_load_key(int, int mode, int sector, const unsigned char* key)
{
    // Sectors must lie within 0 to 15, the size of loadedKeys.
    if (keySlot(mode) < 0 || sector < 0 || sector > 15)
        return 1;
    std::memcpy(loadedKeys[sector][keySlot(mode)], key, 6);
    return 0;
}

int rf_load_key_hex(int, int mode, int sector, const char* key)
{
    unsigned char bytes[6];
    if (keySlot(mode) < 0 || sector < 0 || sector > 15 || !hexToBytes(key, bytes, 6))
        return 1;
    std::memcpy(loadedKeys[sector][keySlot(mode)], bytes, 6);
    return 0;
}

int rf_authentication(int, int mode, int sector)
{
    std::vector<unsigned char> image;
    if (!selected || keySlot(mode) < 0 || sector < 0 || sector > 15 || !cardsim::LoadImage(image, kSize))
        return 1;
    // In the trailer, key A takes bytes 0 to 5 and key B bytes 10 to 15, which is why trailer + 10
    // is used for key B.
    const unsigned char* trailer = image.data() + (sector * 4 + 3) * 16;
    const unsigned char* cardKey = keySlot(mode) == 0 ? trailer : trailer + 10;
    if (std::memcmp(cardKey, loadedKeys[sector][keySlot(mode)], 6) != 0) {
        // A failed attempt also takes away the sector that was authenticated before it.
        authenticated = -1;
        return 1;
    }
    authenticated = sector;
    return 0;
}

int rf_read(int, int block, unsigned char* data)
{
    std::vector<unsigned char> image;
    if (!blockAllowed(block) || cardsim::Forced("rf_read") || !cardsim::LoadImage(image, kSize))
        return 1;
    std::memcpy(data, image.data() + block * 16, 16);
    return 0;
}

int rf_read_hex(int h, int block, char* hex)
{
    unsigned char data[16];
    // The read goes through rf_read, so the same selection and sector rules apply.
    if (cardsim::Forced("rf_read_hex") || rf_read(h, block, data) != 0)
        return 1;
    static const char digits[] = "0123456789abcdef";
    for (int i = 0; i < 16; ++i) {
        // The high nibble is written first; the buffer must hold 33 chars, counting the
        // terminator.
        hex[i * 2] = digits[data[i] >> 4];
        hex[i * 2 + 1] = digits[data[i] & 15];
    }
    hex[32] = 0;
    return 0;
}

int rf_write(int, int block, const unsigned char* data)
{
    std::vector<unsigned char> image;
    if (!blockAllowed(block) || cardsim::Forced("rf_write") || !cardsim::LoadImage(image, kSize))
        return 1;
    // A trailer block is written like any other block, which changes the keys that the next
    // rf_authentication compares against.
    std::memcpy(image.data() + block * 16, data, 16);
    cardsim::Log("rf_write " + std::to_string(block));
    return cardsim::SaveImage(image) ? 0 : 1;
}

int rf_write_hex(int h, int block, const char* hex)
{
    unsigned char data[16];
    // All 16 bytes are decoded before rf_write is called, so a single bad digit means nothing is
    // written.
    if (cardsim::Forced("rf_write_hex") || !hexToBytes(hex, data, 16))
        return 1;
    return rf_write(h, block, data);
}

} // extern "C"
