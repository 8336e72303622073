/*
 * Draws the bar pictures for placemarks and legends with gd and keeps them as GIF bytes. The
 * picture classes do their work in the constructor: open a canvas, take a scale from the data
 * cursor, draw bars, then axes, then any texts, and encode last. Placemarks show the cursor's
 * current row, so setIndex must come before they are built; legends do not depend on the row.
 * Without data or a canvas, or after a text or encoding error, m_bytes and m_length are left
 * untouched.
 */
#include "kartex/Images.h"

#include <dlfcn.h>
#include <gd.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <locale>
#include <new>
#include <sstream>
#include <unordered_map>
#include <vector>

#include "kartex/Data.h"

namespace {

constexpr int Width = 120;
constexpr int Height = 300;
constexpr int Left = 12;
constexpr int AxisTop = 30;
constexpr int Base = 270;
constexpr double FullBar = (Base - AxisTop) * 0.95;  // 228.0
constexpr double FontSize = 8.0;
// gd takes angles in radians, counterclockwise; 4.71 is almost three quarters of a turn, so the
// text reads from top to bottom.
constexpr double Downward = 4.71;

struct Rgb {
    int r, g, b;
};
constexpr Rgb White{255, 255, 255}, Black{0, 0, 0}, Red{255, 0, 0}, Cyan{0, 255, 255}, Green{40, 245, 50},
    OliveGrey{177, 172, 107};
constexpr Rgb ClassColours[] = {{0, 255, 0},   {0, 255, 255}, {255, 255, 0}, {255, 0, 255},
                                {0, 0, 255},   {128, 0, 0},   {0, 128, 0},   {255, 0, 0}};

// With value 50 and scale 200 the bar is 0.25 * 228 = 57 pixels high. A NaN value or a division by
// zero gives no finite quotient and so height 0; converting it to int would be undefined.
int barHeight(double value, double scale) {
    const double q = value / scale * FullBar;
    return std::isfinite(q) ? static_cast<int>(q) : 0;
}

// One canvas with its axis end; it draws and, at the end, encodes into the picture's bytes.
class Canvas {
public:
    explicit Canvas(int axisEnd) : m_image(gdImageCreateTrueColor(Width, Height)), m_axisEnd(axisEnd) {
        if (!m_image) return;
        // A new true colour image starts out black, hence the white fill.
        gdImageFilledRectangle(m_image, 0, 0, Width, Height, colour(White));
    }
    ~Canvas() {
        if (m_image) gdImageDestroy(m_image);
    }
    // A copy would destroy the same gd image twice.
    Canvas(const Canvas&) = delete;
    Canvas& operator=(const Canvas&) = delete;

    bool valid() const { return m_image != nullptr; }
    // On a true colour image this only composes the colour value and uses up no palette entry, so
    // it may be called for each drawing step.
    int colour(Rgb c) { return gdImageColorAllocate(m_image, c.r, c.g, c.b); }

    void bar(int x, int width, int height, Rgb c) {
        // y grows downward, so the top edge is Base - height. Both edges are painted: even height
        // 0 leaves one row at Base, which the axis, drawn later, covers along its length.
        gdImageFilledRectangle(m_image, x, Base - height, x + width, Base, colour(c));
    }
    void axes() {
        const int black = colour(Black);
        gdImageLine(m_image, Left, AxisTop, Left, Base, black);
        gdImageLine(m_image, Left, Base, m_axisEnd, Base, black);
    }

    // Measures the text at angle 0: width and height of its box. Marks the canvas failed
    // when the font library reports an error.
    void measure(const std::string& text, int& width, int& height) {
        // Without an image gd only fills the box, corner by corner from the lower left: x and y of
        // lower left, lower right, upper right, upper left. The zeros keep the sizes defined if gd
        // reports an error.
        int box[8] = {};
        if (gdImageStringFT(nullptr, box, colour(Black), font().c_str(), FontSize, 0.0, 0, 0, text.c_str()) != nullptr) {
            m_failed = true;
        }
        width = box[2] - box[0];
        height = box[1] - box[7];
    }
    void text(const std::string& text, int x, int y, double angle) {
        if (gdImageStringFT(m_image, nullptr, colour(Black), font().c_str(), FontSize, angle, x, y, text.c_str()) !=
            nullptr) {
            m_failed = true;
        }
    }
    // "Scale" and the scale line, centred at the top.
    void scale(double maximum, const std::string& unit) {
        int w = 0, h = 0;
        measure("Scale", w, h);
        text("Scale", Width / 2 - w / 2, Height * 5 / 100, 0.0);
        std::ostringstream line;
        // The stream would otherwise take the program's global locale, which may write a decimal
        // comma or group the digits.
        line.imbue(std::locale::classic());
        line << maximum;
        if (!unit.empty()) line << ' ' << unit;
        int lw = 0, lh = 0;
        measure(line.str(), lw, lh);
        text(line.str(), Width / 2 - lw / 2, Height * 5 / 100 + lh, 0.0);
    }
    // A label beside a bar, running downward from `y(width)`.
    template <class Y>
    void label(const std::string& title, int x, Y y) {
        const std::string t = " " + title;
        // The label is turned, so its measured width becomes its vertical extent; y receives that
        // width to work out the starting point.
        int w = 0, h = 0;
        measure(t, w, h);
        text(t, x, y(w), Downward);
    }

    // The GIF bytes into a block of the picture (none after a text error or a failed encoding).
    void encode(unsigned char*& bytes, int& length) {
        if (m_failed) return;
        int size = 0;
        gdImagePtr exact = exactPalette();
        void* gif = gdImageGifPtr(exact ? exact : m_image, &size);
        if (exact) gdImageDestroy(exact);
        if (gif && size > 0) {
            // Copied because CImage releases its bytes with delete[], while memory from gd has to
            // go back through gdFree. If the allocation fails the picture stays empty and nothing
            // is thrown.
            bytes = new (std::nothrow) unsigned char[static_cast<size_t>(size)];
            if (bytes) {
                std::memcpy(bytes, gif, static_cast<size_t>(size));
                length = size;
            }
        }
        if (gif) gdFree(gif);
    }

private:
    // The canvas as a palette image with its colours unchanged; null when it holds more than a
    // GIF can (the encoder then reduces the colours itself).
    gdImagePtr exactPalette() const {
        gdImagePtr palette = gdImageCreate(Width, Height);
        if (!palette) return nullptr;
        std::unordered_map<int, int> index;
        // No true colour value is negative, so the first pixel always takes the lookup. After
        // that, runs of equal pixels skip it.
        int lastColour = -1, lastIndex = -1;
        for (int y = 0; y < Height; ++y) {
            for (int x = 0; x < Width; ++x) {
                const int c = gdImageGetTrueColorPixel(m_image, x, y);
                if (c != lastColour) {
                    auto it = index.find(c);
                    if (it == index.end()) {
                        // Tested before adding: with 256 entries in use, one more colour ends the
                        // attempt. Smoothed text edges add shades beyond the bar colours.
                        if (index.size() == gdMaxColors) {
                            gdImageDestroy(palette);
                            return nullptr;
                        }
                        it = index.emplace(c, gdImageColorAllocate(palette, gdTrueColorGetRed(c), gdTrueColorGetGreen(c),
                                                                   gdTrueColorGetBlue(c)))
                                 .first;
                    }
                    lastColour = c;
                    lastIndex = it->second;
                }
                gdImageSetPixel(palette, x, y, lastIndex);
            }
        }
        return palette;
    }

    const std::string& font() {
        // Looked up on the first text, so placemarks, which draw none, do not need the font.
        if (m_font.empty()) m_font = CImage::fontPath();
        return m_font;
    }

    gdImagePtr m_image;
    int m_axisEnd;
    std::string m_font;
    bool m_failed = false;
};

// Numbers from 8 upward share black.
Rgb classColour(std::uint32_t number) { return number < 8 ? ClassColours[number] : Black; }

}  // namespace

CImage::~CImage() { delete[] m_bytes; }

// The bytes stay owned by this object and are valid only as long as it lives.
const unsigned char* CImage::getImage(int& length) const {
    length = m_length;
    return m_bytes;
}

std::string CImage::fontPath() {
    Dl_info info{};
    // Asks the loader which binary contains this very function, so the font is expected beside the
    // library: "lib/libkartex.so" gives "lib/Vera.ttf", and a name without a slash gives
    // "Vera.ttf".
    if (dladdr(reinterpret_cast<void*>(&CImage::fontPath), &info) == 0 || !info.dli_fname) return {};
    const std::string file = info.dli_fname;
    const auto slash = file.find_last_of('/');
    return (slash == std::string::npos ? std::string() : file.substr(0, slash + 1)) + "Vera.ttf";
}

CImageWDPlacemark::CImageWDPlacemark(const CDataInterface* data) {
    if (!data) return;
    Canvas c(72);
    if (!c.valid()) return;
    const double scale = data->getMax(false);
    // Both bars share one place, so the total has to be drawn first or it would hide the value.
    // With maximum 100, total 80 and value 20 the heights are 182 and 45.
    c.bar(Left, 40, barHeight(data->getTotal(), scale), Red);
    c.bar(Left, 40, barHeight(data->getValue(0), scale), Cyan);
    c.axes();
    c.encode(m_bytes, m_length);
}

CImageGWPlacemark::CImageGWPlacemark(const CDataInterface* data) {
    if (!data) return;
    Canvas c(108);
    if (!c.valid()) return;
    const double scale = data->getMax(false);
    const Rgb colours[] = {Cyan, Green, OliveGrey};
    // The bars start at x 12, 39 and 66. A missing value column reads as NaN and gets height 0.
    for (unsigned i = 0; i < 3; ++i) c.bar(Left + 27 * static_cast<int>(i), 27, barHeight(data->getValue(i), scale), colours[i]);
    c.axes();
    c.encode(m_bytes, m_length);
}

CImageKVPlacemark::CImageKVPlacemark(const CDataInterface* data) {
    if (!data) return;
    Canvas c(72);
    if (!c.valid()) return;
    const double scale = data->getMax(false);
    for (unsigned i = 0; i < data->getValueCount(); ++i) {
        // Five bars fill the axis exactly, the fifth running from x 60 to 72; further ones extend
        // beyond it.
        c.bar(Left + 12 * static_cast<int>(i), 12, barHeight(data->getValue(i), scale),
              classColour(getClassNumber(data->getValueTecTitle(i))));
    }
    c.axes();
    c.encode(m_bytes, m_length);
}

CImageWDScreenOverlay::CImageWDScreenOverlay(const CDataInterface* data) {
    if (!data) return;
    Canvas c(72);
    if (!c.valid()) return;
    // The bars are fixed samples, 228 and 114 high. Red stays visible from y 42 to 156 and cyan
    // covers 156 to 270, so the labels are centred on the middles, 99 and 213.
    c.bar(Left, 40, static_cast<int>(FullBar), Red);
    c.bar(Left, 40, static_cast<int>(FullBar / 2), Cyan);
    c.axes();
    c.scale(data->getMax(false), data->getValueDimension(0));
    c.label(data->getTotalTitle(), 72, [](int w) { return 99 - w / 2; });
    c.label(data->getValueTitle(0), 72, [](int w) { return 213 - w / 2; });
    c.encode(m_bytes, m_length);
}

CImageGWScreenOverlay::CImageGWScreenOverlay(const CDataInterface* data) {
    if (!data) return;
    Canvas c(108);
    if (!c.valid()) return;
    const double scale = data->getMax(true);
    const Rgb colours[] = {Cyan, Green, OliveGrey};
    for (unsigned i = 0; i < 3; ++i) {
        c.bar(Left + 27 * static_cast<int>(i), 27, barHeight(data->getValueMax(i), scale), colours[i]);
    }
    c.axes();
    c.scale(scale, data->getValueDimension(0));
    for (unsigned i = 0; i < 3; ++i) {
        // Each label starts so that it ends near y 241 whatever its length: a width of 60 starts
        // at 181.
        c.label(data->getValueTitle(i), Left + 13 * (2 * static_cast<int>(i) + 1),
                [](int w) { return static_cast<int>(241.5 - w); });
    }
    c.encode(m_bytes, m_length);
}

CImageKVScreenOverlay::CImageKVScreenOverlay(const CDataInterface* data) {
    if (!data) return;
    Canvas c(108);
    if (!c.valid()) return;
    // The scale leaves out the total, so the column with the largest maximum gets the full 228
    // pixels.
    const double scale = data->getMax(true);
    const unsigned count = data->getValueCount();
    for (unsigned i = 0; i < count; ++i) {
        c.bar(Left + 19 * static_cast<int>(i), 19, barHeight(data->getValueMax(i), scale),
              classColour(getClassNumber(data->getValueTecTitle(i))));
    }
    c.axes();
    c.scale(scale, data->getValueDimension(0));
    for (unsigned i = 0; i < count; ++i) {
        c.label(data->getValueTitle(i), Left + 19 * static_cast<int>(i) + 9,
                [](int w) { return static_cast<int>(241.5 - w); });
    }
    c.encode(m_bytes, m_length);
}

// Takes the first run of digits: "conc3" gives 3, and a title without digits gives 0, the colour
// of class 0.
std::uint32_t CImageKV::getClassNumber(const std::string& tecTitle) const {
    const auto first = tecTitle.find_first_of("0123456789");
    if (first == std::string::npos) return 0;
    std::uint64_t number = 0;
    for (auto i = first; i < tecTitle.size() && tecTitle[i] >= '0' && tecTitle[i] <= '9'; ++i) {
        number = number * 10 + static_cast<unsigned>(tecTitle[i] - '0');
        // Stops at the largest value instead of wrapping: 4294967296 would otherwise become 0 and
        // take a class colour instead of black.
        if (number > std::numeric_limits<std::uint32_t>::max()) return std::numeric_limits<std::uint32_t>::max();
    }
    return static_cast<std::uint32_t>(number);
}
