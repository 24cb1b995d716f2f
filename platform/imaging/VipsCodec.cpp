#include "platform/imaging/VipsCodec.h"

#include "platform/diagnostics/PlatformLog.h"
#include "platform/imaging/BitmapOperations.h"
#include "platform/imaging/ImageFormats.h"
#include "platform/imaging/JpegErrors.h"
#include "platform/imaging/LibraryMessages.h"

#include <lcms2.h>
#include <leptonica/allheaders.h>
#include <vips/vips.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <array>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include <jpeglib.h>
#include <sys/mman.h>

namespace paxid {

namespace {

struct TVipsImageDeleter {
    void operator()(VipsImage* image) const { g_object_unref(image); }
};
using TVipsImage = std::unique_ptr<VipsImage, TVipsImageDeleter>;

struct TGFree {
    void operator()(void* memory) const { g_free(memory); }
};

// libvips reports through GLib's log; its lines go to the platform log.
void ForwardGLog(const gchar* domain, GLogLevelFlags, const gchar* message, gpointer) {
    PlatformLog(domain != nullptr ? domain : "libvips", message != nullptr ? message : "");
}

bool StartVips() {
    static bool started = false;
    static std::once_flag once;
    std::call_once(once, [] {
        InstallImagingMessageHandlers();
        started = vips_init("paxid") == 0;
        if (!started) {
            PlatformLog("VipsCodec", "libvips cannot start");
            return;
        }
        // Results are never shared between calls: a buffer may be freed and
        // another one put at its address, and a file may change on disk.
        vips_cache_set_max(0);
        ReclaimTiffMessageHandlers();
        const auto levels = static_cast<GLogLevelFlags>(G_LOG_LEVEL_MASK | G_LOG_FLAG_FATAL | G_LOG_FLAG_RECURSION);
        for (const char* domain : {"VIPS", "GLib-GObject", "GLib"}) {
            g_log_set_handler(domain, static_cast<GLogLevelFlags>(levels & ~G_LOG_LEVEL_ERROR), &ForwardGLog, nullptr);
        }
    });
    return started;
}

// libvips keeps one error buffer for the whole process. Decodes run side by
// side holding this lock shared and take no reason from the buffer, which may
// hold another page's; one that fails runs again alone (the lock held
// exclusively, the buffer cleared first), so that what the buffer then holds
// is its own reason. Failures are rare; successes never wait for each other.
std::shared_mutex errorBufferLock;
thread_local bool errorBufferOwned = false;

// Runs work (returning a kImaging result) so that the reason of its failure
// is its own.
template <typename TWork>
int WithOwnReasons(TWork&& work) {
    if (errorBufferOwned) {
        return work();
    }
    {
        const std::shared_lock<std::shared_mutex> shared(errorBufferLock);
        const int result = work();
        if (result == kImagingSuccess || DecodeStopped()) {
            return result;
        }
    }
    TakeImagingError();
    const std::unique_lock<std::shared_mutex> alone(errorBufferLock);
    errorBufferOwned = true;
    vips_error_clear();
    int result = kImagingFailure;
    try {
        result = work();
    } catch (...) {
        errorBufferOwned = false;
        vips_error_clear();
        throw;
    }
    errorBufferOwned = false;
    vips_error_clear();
    return result;
}

// Keeps libvips' reason for the failure that just happened on this thread:
// the text of the error buffer when this decode has it to itself.
void NoteVipsFailure(std::string_view context) {
    std::unique_ptr<char, TGFree> text(errorBufferOwned ? vips_error_buffer_copy() : nullptr);
    std::string reason = text != nullptr ? std::string(text.get()) : std::string();
    while (!reason.empty() && (reason.back() == '\n' || reason.back() == ' ')) {
        reason.pop_back();
    }
    // The buffer may hold several lines; the last one is the outermost reason.
    std::replace(reason.begin(), reason.end(), '\n', ' ');
    if (reason.empty()) {
        reason = std::string(context);
    }
    PlatformLog("libvips", std::string(context) + ": " + reason);
    NoteImagingError(reason);
}

// libvips' and ImageMagick's TIFF readers may set libtiff's handlers while
// pixels are decoded; every entry point takes them back when it returns.
struct TReclaimTiffHandlers {
    TReclaimTiffHandlers() = default;
    TReclaimTiffHandlers(const TReclaimTiffHandlers&) = delete;
    TReclaimTiffHandlers& operator=(const TReclaimTiffHandlers&) = delete;
    ~TReclaimTiffHandlers() { ReclaimTiffMessageHandlers(); }
};

bool LoaderHasPages(std::string_view loader) {
    for (std::string_view paged : {"Nsgif", "Tiff", "Webp", "Heif"}) {
        if (loader.find(paged) != std::string_view::npos) {
            return true;
        }
    }
    return false;
}

bool IsJpegLoader(std::string_view loader) { return loader.find("Jpeg") != std::string_view::npos; }

struct TOpenOptions {
    bool Sequential = true;
    int Shrink = 1;        // JPEG only: 1, 2, 4 or 8
    bool Magick = false;   // through ImageMagick's reader instead of the format's own
    int Format = 0;        // the file's format when the caller knows it; 0 to find it out
};

// ImageMagick's reader, for the TIFF variants libtiff-based readers refuse
// (12-bit samples, for one).
TVipsImage OpenWithMagick(const TVipsSource& source, int pageNo) {
    if (!StartVips()) {
        return {};
    }
    VipsImage* image = nullptr;
    const int page = std::max(pageNo, 1) - 1;
    const int result =
        source.FileName != nullptr
            ? vips_magickload(source.FileName->c_str(), &image, "page", page, nullptr)
            : vips_magickload_buffer(const_cast<std::uint8_t*>(source.Data.data()), source.Data.size(), &image,
                                     "page", page, "fail_on",
                                     source.Strict ? VIPS_FAIL_ON_TRUNCATED : VIPS_FAIL_ON_NONE, nullptr);
    ReclaimTiffMessageHandlers();
    if (result != 0) {
        NoteVipsFailure("ImageMagick reader");
        return {};
    }
    return TVipsImage(image);
}

// The header of page pageNo; pixels are decoded when the image is read.
TVipsImage Open(const TVipsSource& source, int pageNo, const TOpenOptions& options) {
    if (options.Magick) {
        return OpenWithMagick(source, pageNo);
    }
    // A TIFF's pages are read one at a time, each opening the file again:
    // asking every loader whether it claims the file would have OpenSlide's
    // probe walk the whole chain of directories for every page.
    const bool tiff = options.Format == kFormatTiff;
    const char* loader = tiff ? "VipsForeignLoadTiff"
                         : source.FileName != nullptr
                             ? vips_foreign_find_load(source.FileName->c_str())
                             : vips_foreign_find_load_buffer(source.Data.data(), source.Data.size());
    if (loader == nullptr) {
        NoteVipsFailure("no loader");
        return {};
    }
    const bool paged = LoaderHasPages(loader);
    if (!paged && pageNo > 1) {
        NoteImagingError("page " + std::to_string(pageNo) + " beyond the single page of the file");
        return {};
    }
    const int page = std::max(pageNo, 1) - 1;
    const VipsAccess access = options.Sequential ? VIPS_ACCESS_SEQUENTIAL : VIPS_ACCESS_RANDOM;
    const VipsFailOn failOn = source.Strict ? VIPS_FAIL_ON_TRUNCATED : VIPS_FAIL_ON_NONE;
    VipsImage* image = nullptr;
    if (tiff && source.FileName != nullptr) {
        vips_tiffload(source.FileName->c_str(), &image, "access", access, "fail_on", failOn, "page", page, nullptr);
    } else if (tiff) {
        vips_tiffload_buffer(const_cast<std::uint8_t*>(source.Data.data()), source.Data.size(), &image, "access",
                             access, "fail_on", failOn, "page", page, nullptr);
    } else if (source.FileName != nullptr) {
        const char* name = source.FileName->c_str();
        if (paged) {
            image = vips_image_new_from_file(name, "access", access, "fail_on", failOn, "page", page, nullptr);
        } else if (IsJpegLoader(loader) && options.Shrink > 1) {
            image = vips_image_new_from_file(name, "access", access, "fail_on", failOn, "shrink", options.Shrink,
                                             nullptr);
        } else {
            image = vips_image_new_from_file(name, "access", access, "fail_on", failOn, nullptr);
        }
    } else {
        void* data = const_cast<std::uint8_t*>(source.Data.data());
        const std::size_t size = source.Data.size();
        if (paged) {
            image = vips_image_new_from_buffer(data, size, "", "access", access, "fail_on", failOn, "page", page,
                                               nullptr);
        } else if (IsJpegLoader(loader) && options.Shrink > 1) {
            image = vips_image_new_from_buffer(data, size, "", "access", access, "fail_on", failOn, "shrink",
                                               options.Shrink, nullptr);
        } else {
            image = vips_image_new_from_buffer(data, size, "", "access", access, "fail_on", failOn, nullptr);
        }
    }
    // Its TIFF loader puts libtiff's handlers to its own the first time it runs.
    ReclaimTiffMessageHandlers();
    if (image == nullptr) {
        NoteVipsFailure("header");
    }
    return TVipsImage(image);
}

// One step of the conversion chain: on success the result replaces image.
template <typename TStep>
bool Step(TVipsImage& image, const char* what, TStep&& step) {
    VipsImage* out = nullptr;
    if (step(image.get(), &out) != 0 || out == nullptr) {
        NoteVipsFailure(what);
        return false;
    }
    image.reset(out);
    return true;
}

bool IsFloat(VipsBandFormat format) {
    return format == VIPS_FORMAT_FLOAT || format == VIPS_FORMAT_DOUBLE || format == VIPS_FORMAT_COMPLEX ||
           format == VIPS_FORMAT_DPCOMPLEX;
}

// Brings a loaded page to 8-bit sRGB or gray without alpha, as this layer
// hands pages out.
bool ToDisplayable(TVipsImage& image, const TVipsSource& source, int format, int pageNo, bool magick) {
    const VipsInterpretation interpretation = vips_image_get_interpretation(image.get());
    if (interpretation == VIPS_INTERPRETATION_CMYK && image->Bands >= 4) {
        // The embedded profile when there is one, a generic CMYK profile otherwise.
        if (!Step(image, "CMYK to RGB", [](VipsImage* in, VipsImage** out) {
                return vips_icc_transform(in, out, "srgb", "input_profile", "cmyk", "embedded", TRUE, "intent",
                                          VIPS_INTENT_RELATIVE, nullptr);
            })) {
            return false;
        }
    }
    if (IsFloat(image->BandFmt) && vips_image_get_interpretation(image.get()) != VIPS_INTERPRETATION_scRGB) {
        // Floating-point samples are usually 0..1; the maximum needs a second
        // pass, so the page is opened again for random access.
        TVipsImage whole =
            Open(source, pageNo, TOpenOptions{.Sequential = false, .Shrink = 1, .Magick = magick, .Format = format});
        double maximum = 0.0;
        if (whole == nullptr || vips_max(whole.get(), &maximum, nullptr) != 0) {
            NoteVipsFailure("floating-point range");
            return false;
        }
        image = std::move(whole);
        if (maximum <= 1.0 &&
            !Step(image, "scale", [](VipsImage* in, VipsImage** out) { return vips_linear1(in, out, 255.0, 0.0, nullptr); })) {
            return false;
        }
    }
    const int colourBands = image->Bands - (vips_image_hasalpha(image.get()) ? 1 : 0);
    const VipsInterpretation target = colourBands <= 2 ? VIPS_INTERPRETATION_B_W : VIPS_INTERPRETATION_sRGB;
    if (vips_colourspace_issupported(image.get())) {
        if (!Step(image, "colour space",
                  [target](VipsImage* in, VipsImage** out) { return vips_colourspace(in, out, target, nullptr); })) {
            return false;
        }
    } else if (image->BandFmt == VIPS_FORMAT_USHORT) {
        if (!Step(image, "16 to 8 bits",
                  [](VipsImage* in, VipsImage** out) { return vips_linear1(in, out, 1.0 / 257.0, 0.0, nullptr); })) {
            return false;
        }
    }
    if (image->BandFmt != VIPS_FORMAT_UCHAR &&
        !Step(image, "to 8 bits", [](VipsImage* in, VipsImage** out) { return vips_cast_uchar(in, out, nullptr); })) {
        return false;
    }
    // Gray or RGB, each with or without alpha, which Render composites on white.
    const bool alpha = vips_image_hasalpha(image.get()) != 0;
    const int bands = image->Bands;
    if (bands == 1 || bands == 3 || (alpha && (bands == 2 || bands == 4))) {
        return true;
    }
    const int keep = bands >= 3 ? 3 : 1;
    return Step(image, "bands",
                [keep](VipsImage* in, VipsImage** out) { return vips_extract_band(in, out, 0, "n", keep, nullptr); });
}

void KillWhenStopped(VipsImage* image, VipsProgress*, void* stop) {
    if (AskDecodeStop(static_cast<const std::function<bool()>*>(stop))) {
        vips_image_set_kill(image, TRUE);
    }
}

// Runs the pipeline into memory. libvips reports its progress while its
// threads work, tile by tile; a stop of the decode asked meanwhile kills the
// pipeline, which then fails.
std::unique_ptr<std::uint8_t, TGFree> WriteToMemory(VipsImage* image, std::size_t& size) {
    const std::function<bool()>* stop = CurrentDecodeStop();
    if (stop == nullptr) {
        return std::unique_ptr<std::uint8_t, TGFree>(static_cast<std::uint8_t*>(vips_image_write_to_memory(image, &size)));
    }
    if (DecodeStopped()) {
        return {};
    }
    vips_image_set_progress(image, TRUE);
    const gulong handler = g_signal_connect(image, "eval", G_CALLBACK(&KillWhenStopped),
                                            const_cast<std::function<bool()>*>(stop));
    std::unique_ptr<std::uint8_t, TGFree> pixels(static_cast<std::uint8_t*>(vips_image_write_to_memory(image, &size)));
    g_signal_handler_disconnect(image, handler);
    vips_image_set_progress(image, FALSE);
    if (DecodeStopped()) {
        return {};
    }
    return pixels;
}

// Runs the pipeline into a PIX of 8 bits (gray) or 32 bits (RGB); an alpha
// band is composited on white.
TBitmap Render(VipsImage* image) {
    std::size_t size = 0;
    std::unique_ptr<std::uint8_t, TGFree> pixels = WriteToMemory(image, size);
    const int width = image->Xsize;
    const int height = image->Ysize;
    const int bands = image->Bands;
    if (pixels == nullptr || size != static_cast<std::size_t>(width) * height * bands) {
        NoteVipsFailure("decode");
        return {};
    }
    const bool gray = bands <= 2;
    TBitmap bitmap(pixCreateNoInit(width, height, gray ? 8 : 32));
    if (bitmap.IsEmpty()) {
        NoteImagingError("no memory for the page");
        return {};
    }
    Pix* pix = bitmap.Get();
    l_uint32* data = pixGetData(pix);
    const int wordsPerLine = pixGetWpl(pix);
    for (int y = 0; y < height; ++y) {
        l_uint32* line = data + static_cast<std::size_t>(y) * wordsPerLine;
        const std::uint8_t* source = pixels.get() + static_cast<std::size_t>(y) * width * bands;
        switch (bands) {
        case 1:
            std::memcpy(line, source, static_cast<std::size_t>(width));
            break;
        case 2: {
            auto* bytes = reinterpret_cast<std::uint8_t*>(line);
            for (int x = 0; x < width; ++x, source += 2) {
                bytes[x] = static_cast<std::uint8_t>(CompositeOverWhite(source[0], source[1]));
            }
            break;
        }
        case 3:
            for (int x = 0; x < width; ++x, source += 3) {
                line[x] = (l_uint32{source[0]} << 24) | (l_uint32{source[1]} << 16) | (l_uint32{source[2]} << 8);
            }
            break;
        default:
            for (int x = 0; x < width; ++x, source += 4) {
                line[x] = (CompositeOverWhite(source[0], source[3]) << 24) | (CompositeOverWhite(source[1], source[3]) << 16) |
                          (CompositeOverWhite(source[2], source[3]) << 8);
            }
            break;
        }
    }
    if (gray) {
        // Leptonica keeps the bytes of an 8-bit line in 32-bit words, most significant first.
        pixEndianByteSwap(pix);
        pixSetPadBits(pix, 0);
    } else {
        pixSetSpp(pix, 3);
    }
    return bitmap;
}

struct TProfileCloser {
    void operator()(void* profile) const { cmsCloseProfile(profile); }
};
using TProfile = std::unique_ptr<void, TProfileCloser>;
struct TTransformDeleter {
    void operator()(void* transform) const { cmsDeleteTransform(transform); }
};
using TTransform = std::unique_ptr<void, TTransformDeleter>;

// CMYK of 8 bits to RGB through a table of 17 levels a channel that lcms
// fills from the profile (16-bit samples in, 16-bit RGB out); each pixel is
// then interpolated in the table, tetrahedrally in cyan, magenta and yellow
// and linearly in black, as lcms does for four channels, in integers. The
// tetrahedron is chosen without branches (photographs and noise make them
// unpredictable) and the three channels are weighted together, two corners
// at a time, in SSE2 where it is there. It is many times faster than lcms'
// own 8-bit transform of four channels and within a level of it.
class TCmykTable {
public:
    static std::shared_ptr<const TCmykTable> FromProfile(const void* profileData, std::size_t size) {
        TProfile cmyk(cmsOpenProfileFromMem(profileData, static_cast<cmsUInt32Number>(size)));
        if (cmyk == nullptr || cmsGetColorSpace(cmyk.get()) != cmsSigCmykData) {
            return nullptr;
        }
        TProfile srgb(cmsCreate_sRGBProfile());
        // The table is all this transform computes, at fewer points than lcms'
        // own optimisation would precalculate.
        TTransform transform(cmsCreateTransform(cmyk.get(), TYPE_CMYK_16, srgb.get(), TYPE_RGB_16,
                                                INTENT_RELATIVE_COLORIMETRIC, cmsFLAGS_NOCACHE | cmsFLAGS_NOOPTIMIZE));
        if (transform == nullptr) {
            return nullptr;
        }
        auto table = std::make_shared<TCmykTable>();
        std::vector<std::uint16_t> grid(static_cast<std::size_t>(kEntries) * 4);
        std::size_t at = 0;
        for (int k = 0; k < kLevels; ++k) {
            for (int c = 0; c < kLevels; ++c) {
                for (int m = 0; m < kLevels; ++m) {
                    for (int y = 0; y < kLevels; ++y) {
                        for (const int level : {c, m, y, k}) {
                            grid[at++] = static_cast<std::uint16_t>((level * 65535 + kIntervals / 2) / kIntervals);
                        }
                    }
                }
            }
        }
        std::vector<std::uint16_t> rgb(static_cast<std::size_t>(kEntries) * 3);
        cmsDoTransform(transform.get(), grid.data(), rgb.data(), static_cast<cmsUInt32Number>(kEntries));
        for (std::size_t entry = 0; entry < static_cast<std::size_t>(kEntries); ++entry) {
            for (std::size_t channel = 0; channel < 3; ++channel) {
                // Kept as 8-bit samples with kFractionBits bits of fraction, which
                // leaves room for the signed 16-bit multiplications; blue, green,
                // red from the second sample on, as the bytes of a Leptonica word.
                table->FRgb[entry * 4 + 3 - channel] = static_cast<std::int16_t>(
                    (std::uint32_t{rgb[entry * 3 + channel]} * 255 * (1U << kFractionBits) + 32767) / 65535);
            }
        }
        for (int value = 0; value < 256; ++value) {
            // Where the 8-bit value lies between the levels, 8 bits of fraction
            // (256 at the top of the last interval).
            const int position = (value * kIntervals * 256 + 127) / 255;
            const int cell = std::min(position >> 8, kIntervals - 1);
            const TAxisStep step{static_cast<std::uint16_t>(position - (cell << 8)), static_cast<std::uint16_t>(cell)};
            table->FAxis[0][static_cast<std::size_t>(value)] = step;
            table->FAxis[1][static_cast<std::size_t>(255 - value)] = step;
        }
        return table;
    }

    // width pixels of C, M, Y, K bytes into Leptonica words (red high); inverted
    // when the bytes hold 255 for no ink, as Adobe's CMYK JPEG files do.
    void Convert(const std::uint8_t* cmyk, l_uint32* line, int width, bool inverted) const {
        int x = 0;
#if defined(__SSE2__)
        for (; x + 8 <= width; x += 8) {
            ConvertEight(cmyk + static_cast<std::ptrdiff_t>(x) * 4, line + x, inverted);
        }
#endif
        for (; x < width; ++x) {
            line[x] = ConvertOne(cmyk + static_cast<std::ptrdiff_t>(x) * 4, inverted);
        }
    }

private:
    static constexpr int kIntervals = 16;
    static constexpr int kLevels = kIntervals + 1;
    static constexpr int kEntries = kLevels * kLevels * kLevels * kLevels;
    static constexpr int kFractionBits = 7;
    static constexpr int kStrideY = 1;
    static constexpr int kStrideM = kLevels;
    static constexpr int kStrideC = kLevels * kLevels;
    static constexpr int kStrideK = kLevels * kLevels * kLevels;
    static constexpr int kStrideAll = kStrideC + kStrideM + kStrideY;

    // Where a pixel lies in the table: the entry at the origin of its cell,
    // the offsets (in entries) of the second and third corners of its
    // tetrahedron from there (the fourth is kStrideAll), the weights of the
    // four corners in pairs (low half first) and those of the two black levels.
    struct TPlace {
        std::int32_t Base;
        std::int32_t First;
        std::int32_t Second;
        std::int32_t Weights01;
        std::int32_t Weights23;
        std::int32_t WeightsK;
    };

    TPlace PlaceOf(const std::uint8_t* cmyk, bool inverted) const {
        const std::array<TAxisStep, 256>& axis = FAxis[inverted ? 1 : 0];
        const TAxisStep c = axis[cmyk[0]];
        const TAxisStep m = axis[cmyk[1]];
        const TAxisStep y = axis[cmyk[2]];
        const TAxisStep k = axis[cmyk[3]];
        const int rx = c.Fraction;
        const int ry = m.Fraction;
        const int rz = y.Fraction;
        const int rk = k.Fraction;
        // The tetrahedron walks from the origin along the axis of the largest
        // fraction, then away from the axis of the smallest, to the far corner.
        // Where fractions tie, the step between them weighs nothing.
        const int high = std::max(rx, std::max(ry, rz));
        const int low = std::min(rx, std::min(ry, rz));
        const int middle = rx + ry + rz - high - low;
        // Flags of 0 or 1 rather than conditions, which the compiler would branch on.
        const int highX = static_cast<int>(rx >= ry) & static_cast<int>(rx >= rz);
        const int highY = (1 - highX) & static_cast<int>(ry >= rz);
        const int lowZ = static_cast<int>(rz <= ry) & static_cast<int>(rz <= rx);
        const int lowY = (1 - lowZ) & static_cast<int>(ry <= rx);
        TPlace place{};
        place.Base = k.Cell * kStrideK + c.Cell * kStrideC + m.Cell * kStrideM + y.Cell * kStrideY;
        place.First = highX * kStrideC + highY * kStrideM + (1 - highX - highY) * kStrideY;
        place.Second = kStrideAll - (lowZ * kStrideY + lowY * kStrideM + (1 - lowZ - lowY) * kStrideC);
        place.Weights01 = (256 - high) | ((high - middle) << 16);
        place.Weights23 = (middle - low) | (low << 16);
        place.WeightsK = (256 - rk) | (rk << 16);
        return place;
    }

    l_uint32 ConvertOne(const std::uint8_t* cmyk, bool inverted) const {
        return Interpolate(PlaceOf(cmyk, inverted));
    }

    l_uint32 Interpolate(const TPlace& place) const {
        const std::int16_t* origin = FRgb.data() + static_cast<std::size_t>(place.Base) * 4;
        const std::int16_t* first = origin + static_cast<std::ptrdiff_t>(place.First) * 4;
        const std::int16_t* second = origin + static_cast<std::ptrdiff_t>(place.Second) * 4;
        const std::int16_t* third = origin + static_cast<std::ptrdiff_t>(kStrideAll) * 4;
        constexpr std::ptrdiff_t nextK = static_cast<std::ptrdiff_t>(kStrideK) * 4;
#if defined(__SSE2__)
        // Corners in pairs, (origin, first) and (second, third): one
        // multiply-add of each pair and its two weights gives the three
        // channels (and the empty fourth) in 32-bit lanes.
        const __m128i weights01 = _mm_set1_epi32(place.Weights01);
        const __m128i weights23 = _mm_set1_epi32(place.Weights23);
        const auto slice = [&](std::ptrdiff_t offset) {
            const __m128i pairA = _mm_unpacklo_epi16(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(origin + offset)),
                                                     _mm_loadl_epi64(reinterpret_cast<const __m128i*>(first + offset)));
            const __m128i pairB = _mm_unpacklo_epi16(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(second + offset)),
                                                     _mm_loadl_epi64(reinterpret_cast<const __m128i*>(third + offset)));
            const __m128i sum = _mm_add_epi32(_mm_madd_epi16(pairA, weights01), _mm_madd_epi16(pairB, weights23));
            // Back to kFractionBits of fraction, rounded: at most 255 << kFractionBits.
            return _mm_srli_epi32(_mm_add_epi32(sum, _mm_set1_epi32(128)), 8);
        };
        const __m128i low16 = slice(0);
        const __m128i high16 = slice(nextK);
        // Each lane holds the sample of the lower black level and, above it,
        // that of the upper one: one more multiply-add mixes them.
        const __m128i mixed =
            _mm_madd_epi16(_mm_or_si128(low16, _mm_slli_epi32(high16, 16)), _mm_set1_epi32(place.WeightsK));
        const __m128i rounded =
            _mm_srli_epi32(_mm_add_epi32(mixed, _mm_set1_epi32(1 << (kFractionBits + 7))), kFractionBits + 8);
        const __m128i bytes = _mm_packus_epi16(_mm_packs_epi32(rounded, rounded), rounded);
        // The empty byte, blue, green and red, lowest first: the word.
        return static_cast<l_uint32>(_mm_cvtsi128_si32(bytes));
#else
        const int w0 = place.Weights01 & 0xFFFF;
        const int w1 = place.Weights01 >> 16;
        const int w2 = place.Weights23 & 0xFFFF;
        const int w3 = place.Weights23 >> 16;
        const int k0 = place.WeightsK & 0xFFFF;
        const int k1 = place.WeightsK >> 16;
        l_uint32 word = 0;
        for (int channel = 1; channel < 4; ++channel) {
            const auto slice = [&](std::ptrdiff_t offset) {
                const int sum = w0 * origin[offset + channel] + w1 * first[offset + channel] +
                                w2 * second[offset + channel] + w3 * third[offset + channel];
                return (sum + 128) >> 8;
            };
            const int mixed = slice(0) * k0 + slice(nextK) * k1;
            const int sample = (mixed + (1 << (kFractionBits + 7))) >> (kFractionBits + 8);
            word |= static_cast<l_uint32>(std::clamp(sample, 0, 255)) << (8 * channel);
        }
        return word;
#endif
    }

#if defined(__SSE2__)
    // Eight pixels at once: their places computed side by side in 16-bit
    // lanes (as PlaceOf computes them one by one), then interpolated each.
    void ConvertEight(const std::uint8_t* cmyk, l_uint32* line, bool inverted) const {
        const __m128i zero = _mm_setzero_si128();
        __m128i first = _mm_loadu_si128(reinterpret_cast<const __m128i*>(cmyk));
        __m128i second = _mm_loadu_si128(reinterpret_cast<const __m128i*>(cmyk + 16));
        if (inverted) {
            first = _mm_xor_si128(first, _mm_set1_epi8(-1));
            second = _mm_xor_si128(second, _mm_set1_epi8(-1));
        }
        // From C M Y K of pixel after pixel to eight C, eight M, eight Y, eight K.
        const __m128i mixed0 = _mm_unpacklo_epi8(first, second);
        const __m128i mixed1 = _mm_unpackhi_epi8(first, second);
        const __m128i split0 = _mm_unpacklo_epi8(mixed0, mixed1);
        const __m128i split1 = _mm_unpackhi_epi8(mixed0, mixed1);
        const __m128i cm = _mm_unpacklo_epi8(split0, split1);
        const __m128i yk = _mm_unpackhi_epi8(split0, split1);
        // position = (value * 16 * 256 + 127) / 255 = 16 value + (16 value + 127) / 255,
        // and n / 255 = (n + 1 + (n >> 8)) >> 8 for the n up to 4207 met here.
        const auto position = [&](__m128i value) {
            const __m128i sixteen = _mm_slli_epi16(value, 4);
            const __m128i n = _mm_add_epi16(sixteen, _mm_set1_epi16(127));
            const __m128i quotient =
                _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(n, _mm_set1_epi16(1)), _mm_srli_epi16(n, 8)), 8);
            return _mm_add_epi16(sixteen, quotient);
        };
        const __m128i lastCell = _mm_set1_epi16(kIntervals - 1);
        const auto cellOf = [&](__m128i at) { return _mm_min_epi16(_mm_srli_epi16(at, 8), lastCell); };
        const __m128i posC = position(_mm_unpacklo_epi8(cm, zero));
        const __m128i posM = position(_mm_unpackhi_epi8(cm, zero));
        const __m128i posY = position(_mm_unpacklo_epi8(yk, zero));
        const __m128i posK = position(_mm_unpackhi_epi8(yk, zero));
        const __m128i cellC = cellOf(posC);
        const __m128i cellM = cellOf(posM);
        const __m128i cellY = cellOf(posY);
        const __m128i cellK = cellOf(posK);
        const __m128i rx = _mm_sub_epi16(posC, _mm_slli_epi16(cellC, 8));
        const __m128i ry = _mm_sub_epi16(posM, _mm_slli_epi16(cellM, 8));
        const __m128i rz = _mm_sub_epi16(posY, _mm_slli_epi16(cellY, 8));
        const __m128i rk = _mm_sub_epi16(posK, _mm_slli_epi16(cellK, 8));
        const __m128i high = _mm_max_epi16(rx, _mm_max_epi16(ry, rz));
        const __m128i low = _mm_min_epi16(rx, _mm_min_epi16(ry, rz));
        const __m128i middle = _mm_sub_epi16(_mm_sub_epi16(_mm_add_epi16(rx, _mm_add_epi16(ry, rz)), high), low);
        // All ones where a >= b.
        const auto atLeast = [&](__m128i a, __m128i b) { return _mm_xor_si128(_mm_cmpgt_epi16(b, a), _mm_set1_epi8(-1)); };
        const auto choose = [](__m128i mask, __m128i yes, __m128i no) {
            return _mm_or_si128(_mm_and_si128(mask, yes), _mm_andnot_si128(mask, no));
        };
        const __m128i highX = _mm_and_si128(atLeast(rx, ry), atLeast(rx, rz));
        const __m128i highY = atLeast(ry, rz);
        const __m128i firstStride = choose(highX, _mm_set1_epi16(kStrideC),
                                           choose(highY, _mm_set1_epi16(kStrideM), _mm_set1_epi16(kStrideY)));
        const __m128i lowZ = _mm_and_si128(atLeast(ry, rz), atLeast(rx, rz));
        const __m128i lowY = atLeast(rx, ry);
        const __m128i lowStride = choose(lowZ, _mm_set1_epi16(kStrideY),
                                         choose(lowY, _mm_set1_epi16(kStrideM), _mm_set1_epi16(kStrideC)));
        const __m128i secondStride = _mm_sub_epi16(_mm_set1_epi16(kStrideAll), lowStride);
        const __m128i w0 = _mm_sub_epi16(_mm_set1_epi16(256), high);
        const __m128i w1 = _mm_sub_epi16(high, middle);
        const __m128i w2 = _mm_sub_epi16(middle, low);
        const __m128i wk0 = _mm_sub_epi16(_mm_set1_epi16(256), rk);
        // The origin: black and cyan in one multiply-add, magenta and yellow in another.
        const __m128i kc0 = _mm_unpacklo_epi16(cellK, cellC);
        const __m128i kc1 = _mm_unpackhi_epi16(cellK, cellC);
        const __m128i my0 = _mm_unpacklo_epi16(cellM, cellY);
        const __m128i my1 = _mm_unpackhi_epi16(cellM, cellY);
        const __m128i strideKC = _mm_set1_epi32(kStrideK | (kStrideC << 16));
        const __m128i strideMY = _mm_set1_epi32(kStrideM | (kStrideY << 16));
        alignas(16) std::int32_t base[8];
        alignas(16) std::int32_t weights01[8];
        alignas(16) std::int32_t weights23[8];
        alignas(16) std::int32_t weightsK[8];
        alignas(16) std::int16_t firsts[8];
        alignas(16) std::int16_t seconds[8];
        _mm_store_si128(reinterpret_cast<__m128i*>(base),
                        _mm_add_epi32(_mm_madd_epi16(kc0, strideKC), _mm_madd_epi16(my0, strideMY)));
        _mm_store_si128(reinterpret_cast<__m128i*>(base + 4),
                        _mm_add_epi32(_mm_madd_epi16(kc1, strideKC), _mm_madd_epi16(my1, strideMY)));
        _mm_store_si128(reinterpret_cast<__m128i*>(weights01), _mm_unpacklo_epi16(w0, w1));
        _mm_store_si128(reinterpret_cast<__m128i*>(weights01 + 4), _mm_unpackhi_epi16(w0, w1));
        _mm_store_si128(reinterpret_cast<__m128i*>(weights23), _mm_unpacklo_epi16(w2, low));
        _mm_store_si128(reinterpret_cast<__m128i*>(weights23 + 4), _mm_unpackhi_epi16(w2, low));
        _mm_store_si128(reinterpret_cast<__m128i*>(weightsK), _mm_unpacklo_epi16(wk0, rk));
        _mm_store_si128(reinterpret_cast<__m128i*>(weightsK + 4), _mm_unpackhi_epi16(wk0, rk));
        _mm_store_si128(reinterpret_cast<__m128i*>(firsts), firstStride);
        _mm_store_si128(reinterpret_cast<__m128i*>(seconds), secondStride);
        for (int pixel = 0; pixel < 8; ++pixel) {
            line[pixel] = Interpolate(TPlace{base[pixel], firsts[pixel], seconds[pixel], weights01[pixel],
                                             weights23[pixel], weightsK[pixel]});
        }
    }
#endif

    // An empty sample, B, G and R per entry, black slowest, yellow fastest.
    std::vector<std::int16_t> FRgb = std::vector<std::int16_t>(static_cast<std::size_t>(kEntries) * 4);
    // Per 8-bit value: its place between two levels (8 bits of fraction) and
    // the lower level; the second array is the same for inverted values.
    struct TAxisStep {
        std::uint16_t Fraction = 0;
        std::uint16_t Cell = 0;
    };
    std::array<std::array<TAxisStep, 256>, 2> FAxis{};
};

// The table of libvips' generic CMYK profile, made once; tables are only read
// and may be shared between threads.
std::shared_ptr<const TCmykTable> GenericCmykTable() {
    static std::shared_ptr<const TCmykTable> table;
    static std::once_flag once;
    std::call_once(once, [] {
        VipsBlob* blob = nullptr;
        if (vips_profile_load("cmyk", &blob, nullptr) == 0 && blob != nullptr) {
            std::size_t size = 0;
            const void* data = vips_blob_get(blob, &size);
            table = TCmykTable::FromProfile(data, size);
            vips_area_unref(VIPS_AREA(blob));
        }
    });
    return table;
}

// Converts a page of CMYK into its bitmap band by band on a second thread
// while the calling thread decodes the bands after: decoding and conversion
// overlap, and no copy of the whole page in CMYK is kept. The second thread
// first makes the conversion table, while the first bands are decoded; once
// the last band is decoded, the calling thread converts what remains beside
// it.
class TCmykBands {
public:
    using TMakeTable = std::function<std::shared_ptr<const TCmykTable>()>;

    TCmykBands(TMakeTable makeTable, Pix* page)
        : FData(pixGetData(page)), FWordsPerLine(pixGetWpl(page)), FWidth(static_cast<int>(pixGetWidth(page))) {
        for (std::size_t slot = 0; slot < FSlots.size(); ++slot) {
            FFree.push_back(slot);
        }
        try {
            FConverter = std::thread([this, makeTable = std::move(makeTable)] {
                std::shared_ptr<const TCmykTable> table;
                try {
                    table = makeTable();
                } catch (const std::exception& error) {
                    PlatformLog("VipsCodec", std::string("CMYK table: ") + error.what());
                }
                {
                    const std::lock_guard<std::mutex> lock(FLock);
                    FTable = std::move(table);
                    FTableMade = true;
                }
                FChanged.notify_all();
                Work(false);
            });
        } catch (const std::system_error&) {
            FTable = makeTable();
            FTableMade = true;
        }
    }
    TCmykBands(const TCmykBands&) = delete;
    TCmykBands& operator=(const TCmykBands&) = delete;
    ~TCmykBands() { Abandon(); }

    static constexpr int kRows = 128;

    std::size_t RowBytes() const { return static_cast<std::size_t>(FWidth) * 4; }

    // A buffer for the next band, once one is free; null when the profile
    // cannot be used, so that decoding stops.
    std::uint8_t* Free(int rows) {
        std::unique_lock<std::mutex> lock(FLock);
        FChanged.wait(lock, [this] { return !FFree.empty() || Unusable(); });
        if (Unusable()) {
            return nullptr;
        }
        FFilling = FFree.back();
        FFree.pop_back();
        std::vector<std::uint8_t>& band = FSlots[FFilling];
        lock.unlock();
        band.resize(RowBytes() * static_cast<std::size_t>(rows));
        return band.data();
    }

    // Queues the band just decoded into the buffer Free gave, rows from y.
    void Hand(int y, int rows, bool inverted) {
        {
            const std::lock_guard<std::mutex> lock(FLock);
            FQueue.push_back(TBand{FFilling, y, rows, inverted});
        }
        FChanged.notify_all();
        if (!FConverter.joinable()) {
            Work(true);
        }
    }

    // Converts what remains on this thread too; the table, or none when the
    // profile cannot be used (nothing converted then).
    std::shared_ptr<const TCmykTable> Finish() {
        {
            const std::lock_guard<std::mutex> lock(FLock);
            FDecoded = true;
        }
        FChanged.notify_all();
        Work(true);
        if (FConverter.joinable()) {
            FConverter.join();
        }
        return FTable;
    }

    // True once the table has turned out impossible to make from the profile.
    bool Unusable() const { return FTableMade && FTable == nullptr; }

    // Drops the bands not yet converted and waits for the one under way.
    void Abandon() {
        {
            const std::lock_guard<std::mutex> lock(FLock);
            FDecoded = true;
            FQueue.clear();
        }
        FChanged.notify_all();
        if (FConverter.joinable()) {
            FConverter.join();
        }
    }

private:
    struct TBand {
        std::size_t Slot;
        int Y;
        int Rows;
        bool Inverted;
    };

    // Converts queued bands until none is left and, unless untilEmpty, no
    // more will come.
    void Work(bool untilEmpty) {
        std::unique_lock<std::mutex> lock(FLock);
        for (;;) {
            FChanged.wait(lock, [&] { return FTableMade && (!FQueue.empty() || FDecoded || untilEmpty); });
            if (FQueue.empty() || FTable == nullptr) {
                return;
            }
            const TBand band = FQueue.front();
            FQueue.pop_front();
            const std::uint8_t* bytes = FSlots[band.Slot].data();
            lock.unlock();
            for (int row = 0; row < band.Rows; ++row) {
                FTable->Convert(bytes + RowBytes() * static_cast<std::size_t>(row),
                                FData + static_cast<std::size_t>(band.Y + row) * static_cast<std::size_t>(FWordsPerLine),
                                FWidth, band.Inverted);
            }
            lock.lock();
            FFree.push_back(band.Slot);
            FChanged.notify_all();
        }
    }

    l_uint32* FData;
    int FWordsPerLine;
    int FWidth;
    std::mutex FLock;
    std::condition_variable FChanged;
    std::array<std::vector<std::uint8_t>, 6> FSlots;
    std::vector<std::size_t> FFree;
    std::deque<TBand> FQueue;
    std::size_t FFilling = 0;
    bool FDecoded = false;
    bool FTableMade = false;
    std::shared_ptr<const TCmykTable> FTable;
    std::thread FConverter;
};

enum class TDirectDecode { Done, Declined, Stopped };

// Decodes a CMYK JPEG with libjpeg itself, straight into the bands: libvips'
// loader would copy every row twice and invert Adobe's inverted ink values in
// a pass of its own, which the conversion does on the way. Declined (nothing
// noted) when the file is not a plain CMYK JPEG of the expected size, or
// libjpeg warns or fails: libvips' loader then decodes the page as it
// tolerates or refuses such files.
TDirectDecode DecodeCmykJpeg(const TVipsSource& source, int width, int height, TCmykBands& bands) {
    jpeg_decompress_struct decoder{};
    TJpegErrors errors;
    decoder.err = UseJpegErrors(errors);
    std::FILE* volatile file = nullptr;
    if (setjmp(errors.Return) != 0) {
        jpeg_destroy_decompress(&decoder);
        if (file != nullptr) {
            std::fclose(file);
        }
        return TDirectDecode::Declined;
    }
    jpeg_create_decompress(&decoder);
    if (source.FileName != nullptr) {
        file = std::fopen(source.FileName->c_str(), "rb");
        if (file == nullptr) {
            jpeg_destroy_decompress(&decoder);
            return TDirectDecode::Declined;
        }
        // libjpeg asks for 4 KiB at a time: fewer, larger reads.
        std::setvbuf(file, nullptr, _IOFBF, 256 * 1024);
        jpeg_stdio_src(&decoder, file);
    } else {
        jpeg_mem_src(&decoder, source.Data.data(), static_cast<unsigned long>(source.Data.size()));
    }
    TDirectDecode result = TDirectDecode::Declined;
    if (jpeg_read_header(&decoder, TRUE) == JPEG_HEADER_OK &&
        (decoder.jpeg_color_space == JCS_CMYK || decoder.jpeg_color_space == JCS_YCCK) &&
        decoder.num_components == 4 && static_cast<int>(decoder.image_width) == width &&
        static_cast<int>(decoder.image_height) == height) {
        decoder.out_color_space = JCS_CMYK;
        // libvips reads the ink of files with Adobe's marker inverted.
        const bool inverted = decoder.saw_Adobe_marker != 0;
        jpeg_start_decompress(&decoder);
        result = TDirectDecode::Done;
        for (int y = 0; y < height && errors.Manager.num_warnings == 0; y += TCmykBands::kRows) {
            if (DecodeStopped()) {
                result = TDirectDecode::Stopped;
                break;
            }
            const int rows = std::min(TCmykBands::kRows, height - y);
            std::uint8_t* band = bands.Free(rows);
            if (band == nullptr) {
                result = TDirectDecode::Declined;
                break;
            }
            const std::size_t rowBytes = bands.RowBytes();
            for (int row = 0; row < rows;) {
                JSAMPROW lines[4] = {};
                const int asked = std::min(4, rows - row);
                for (int line = 0; line < asked; ++line) {
                    lines[line] = band + rowBytes * static_cast<std::size_t>(row + line);
                }
                const auto got = static_cast<int>(jpeg_read_scanlines(&decoder, lines, static_cast<JDIMENSION>(asked)));
                if (got == 0) {
                    break;
                }
                row += got;
            }
            bands.Hand(y, rows, inverted);
        }
        if (result == TDirectDecode::Done && errors.Manager.num_warnings != 0) {
            result = TDirectDecode::Declined;
        }
        if (result == TDirectDecode::Done) {
            jpeg_finish_decompress(&decoder);
        } else {
            jpeg_abort_decompress(&decoder);
        }
    }
    jpeg_destroy_decompress(&decoder);
    if (file != nullptr) {
        std::fclose(file);
    }
    return result;
}

// Asks the kernel to back a large page's pixels, not yet touched, with
// pages of 2 MiB: a page of 24 megapixels is then filled with some fifty
// faults instead of some twenty-four thousand.
void AskForLargePages(Pix* page) {
    constexpr std::uintptr_t kLargePage = 2 * 1024 * 1024;
    const auto start = reinterpret_cast<std::uintptr_t>(pixGetData(page));
    const std::uintptr_t end =
        start + static_cast<std::uintptr_t>(pixGetWpl(page)) * 4 * static_cast<std::uintptr_t>(pixGetHeight(page));
    const std::uintptr_t first = (start + kLargePage - 1) & ~(kLargePage - 1);
    const std::uintptr_t last = end & ~(kLargePage - 1);
    if (last > first) {
        // Advice only: where the kernel declines, the page works as it is.
        ::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
    }
}

// A CMYK page of 8 bits into RGB through its embedded profile, or the
// generic one; the rows are shared between two threads. Empty when the
// profile cannot be used, so that the general path takes over.
TBitmap RenderCmyk(VipsImage* image, const TVipsSource& source) {
    const void* profile = nullptr;
    std::size_t profileSize = 0;
    const bool embedded = vips_image_get_typeof(image, VIPS_META_ICC_NAME) != 0;
    if (embedded && vips_image_get_blob(image, VIPS_META_ICC_NAME, &profile, &profileSize) != 0) {
        return {};
    }
    // Made on the converting thread while the first bands are decoded; the
    // profile stays with the image, which outlives the decode.
    const auto makeTable = [embedded, profile, profileSize] {
        return embedded ? TCmykTable::FromProfile(profile, profileSize) : GenericCmykTable();
    };
    const int width = image->Xsize;
    const int height = image->Ysize;
    TBitmap bitmap(pixCreateNoInit(width, height, 32));
    if (bitmap.IsEmpty()) {
        NoteImagingError("no memory for the page");
        return {};
    }
    pixSetSpp(bitmap.Get(), 3);
    AskForLargePages(bitmap.Get());
    const char* loader = nullptr;
    if (vips_image_get_string(image, "vips-loader", &loader) == 0 && loader != nullptr &&
        std::string_view(loader).find("jpeg") != std::string_view::npos) {
        TCmykBands bands(makeTable, bitmap.Get());
        switch (DecodeCmykJpeg(source, width, height, bands)) {
        case TDirectDecode::Done:
            return bands.Finish() != nullptr ? std::move(bitmap) : TBitmap();
        case TDirectDecode::Stopped:
            return {};
        case TDirectDecode::Declined:
            bands.Abandon();
            if (bands.Unusable()) {
                return {};
            }
            break;
        }
    }
    std::unique_ptr<VipsRegion, decltype(&g_object_unref)> region(vips_region_new(image), &g_object_unref);
    if (region == nullptr) {
        NoteVipsFailure("decode");
        return {};
    }
    TCmykBands bands(makeTable, bitmap.Get());
    const std::size_t rowBytes = bands.RowBytes();
    for (int y = 0; y < height; y += TCmykBands::kRows) {
        if (DecodeStopped()) {
            return {};
        }
        const int rows = std::min(TCmykBands::kRows, height - y);
        VipsRect rect{0, y, width, rows};
        if (vips_region_prepare(region.get(), &rect) != 0) {
            NoteVipsFailure("decode");
            return {};
        }
        std::uint8_t* band = bands.Free(rows);
        if (band == nullptr) {
            return {};
        }
        for (int row = 0; row < rows; ++row) {
            std::memcpy(band + rowBytes * static_cast<std::size_t>(row), VIPS_REGION_ADDR(region.get(), 0, y + row),
                        rowBytes);
        }
        bands.Hand(y, rows, false);
    }
    return bands.Finish() != nullptr ? std::move(bitmap) : TBitmap();
}

int ResolutionOf(double pixelsPerMillimetre) {
    // libvips puts 1 pixel per millimetre where the file gives no resolution.
    if (!(pixelsPerMillimetre > 0.0) || !std::isfinite(pixelsPerMillimetre) || pixelsPerMillimetre == 1.0) {
        return 0;
    }
    const double dpi = pixelsPerMillimetre * 25.4;
    return dpi > 100000.0 ? 0 : static_cast<int>(std::lround(dpi));
}

void FillInfo(VipsImage* image, int format, TImageFileInfo& info) {
    const bool swap = vips_image_get_orientation_swap(image) != 0;
    info.Format = format;
    info.TotalPages = std::max(vips_image_get_n_pages(image), 1);
    info.Width = swap ? image->Ysize : image->Xsize;
    info.Height = swap ? image->Xsize : image->Ysize;
    const int colourBands = image->Bands - (vips_image_hasalpha(image) ? 1 : 0);
    info.BitsPerPixel = colourBands <= 2 && vips_image_get_interpretation(image) != VIPS_INTERPRETATION_CMYK ? 8 : 24;
    const int x = ResolutionOf(image->Xres);
    const int y = ResolutionOf(image->Yres);
    info.XResolution = swap ? y : x;
    info.YResolution = swap ? x : y;
}

bool HeaderAcceptable(VipsImage* image) {
    if (!ImageSizeAcceptable(image->Xsize, image->Ysize, 32)) {
        NoteImagingError("image size " + std::to_string(image->Xsize) + " x " + std::to_string(image->Ysize) +
                         " beyond the limits");
        PlatformLog("VipsCodec", "page refused: size beyond the limits");
        return false;
    }
    return true;
}

int Decode(TVipsImage image, const TVipsSource& source, int format, int pageNo, bool bitonal, bool magick,
           TBitmap& bitmap, TImageFileInfo* info) {
    TImageFileInfo header;
    FillInfo(image.get(), format, header);
    const int orientation = vips_image_get_orientation(image.get());
    TBitmap decoded;
    if (vips_image_get_interpretation(image.get()) == VIPS_INTERPRETATION_CMYK && image->Bands == 4 &&
        image->BandFmt == VIPS_FORMAT_UCHAR) {
        decoded = RenderCmyk(image.get(), source);
    }
    if (decoded.IsEmpty() && DecodeStopped()) {
        return kImagingFailure;
    }
    if (decoded.IsEmpty()) {
        if (!ToDisplayable(image, source, format, pageNo, magick)) {
            return kImagingFailure;
        }
        decoded = Render(image.get());
    }
    if (decoded.IsEmpty()) {
        return kImagingFailure;
    }
    if (bitonal && decoded.BitsPerPixel() != 1) {
        decoded = TBitmap(pixConvertTo1(decoded.Get(), 128));
        if (decoded.IsEmpty()) {
            return kImagingFailure;
        }
    }
    // As stored; turning the page swaps them where it turns a quarter.
    decoded.SetResolution(ResolutionOf(image->Xres), ResolutionOf(image->Yres));
    decoded = OrientUpright(std::move(decoded), orientation);
    if (decoded.IsEmpty()) {
        NoteImagingError("orientation could not be applied");
        return kImagingFailure;
    }
    if (info != nullptr) {
        *info = header;
        info->Width = decoded.Width();
        info->Height = decoded.Height();
        info->BitsPerPixel = decoded.BitsPerPixel();
    }
    bitmap = std::move(decoded);
    return kImagingSuccess;
}

int LoadPageOnce(const TVipsSource& source, int format, int pageNo, bool bitonal, TBitmap& bitmap,
                 TImageFileInfo* info);
int LoadPageReducedOnce(const TVipsSource& source, int format, int pageNo, int boxWidth, int boxHeight,
                        TBitmap& bitmap);

}  // namespace

int VipsFileInfo(const TVipsSource& source, int format, int pageNo, TImageFileInfo& info) {
    const TReclaimTiffHandlers reclaim;
    if (!StartVips()) {
        NoteImagingError("libvips cannot start");
        return kImagingFailure;
    }
    return WithOwnReasons([&] {
        TVipsImage image = Open(source, pageNo, TOpenOptions{.Format = format});
        if (image == nullptr) {
            return kImagingFailure;
        }
        FillInfo(image.get(), format, info);
        return kImagingSuccess;
    });
}

int VipsOrientation(const TVipsSource& source) {
    const TReclaimTiffHandlers reclaim;
    if (!StartVips()) {
        return 1;
    }
    std::shared_lock<std::shared_mutex> shared(errorBufferLock, std::defer_lock);
    if (!errorBufferOwned) {
        shared.lock();
    }
    TVipsImage image = Open(source, 1, TOpenOptions{});
    TakeImagingError();
    return image != nullptr ? vips_image_get_orientation(image.get()) : 1;
}

int VipsLoadPage(const TVipsSource& source, int format, int pageNo, bool bitonal, TBitmap& bitmap,
                 TImageFileInfo* info) {
    const TReclaimTiffHandlers reclaim;
    if (!StartVips()) {
        NoteImagingError("libvips cannot start");
        return kImagingFailure;
    }
    return WithOwnReasons([&] { return LoadPageOnce(source, format, pageNo, bitonal, bitmap, info); });
}

int VipsLoadPageReduced(const TVipsSource& source, int format, int pageNo, int boxWidth, int boxHeight,
                        TBitmap& bitmap) {
    const TReclaimTiffHandlers reclaim;
    if (!StartVips()) {
        NoteImagingError("libvips cannot start");
        return kImagingFailure;
    }
    return WithOwnReasons([&] { return LoadPageReducedOnce(source, format, pageNo, boxWidth, boxHeight, bitmap); });
}

namespace {

int LoadPageOnce(const TVipsSource& source, int format, int pageNo, bool bitonal, TBitmap& bitmap,
                 TImageFileInfo* info) {
    TVipsImage image = Open(source, pageNo, TOpenOptions{.Format = format});
    if (image != nullptr && !HeaderAcceptable(image.get())) {
        return kImagingFailure;
    }
    if (image != nullptr &&
        Decode(std::move(image), source, format, pageNo, bitonal, false, bitmap, info) == kImagingSuccess) {
        return kImagingSuccess;
    }
    if (format != kFormatTiff || DecodeStopped()) {
        return kImagingFailure;
    }
    const std::string reason = TakeImagingError();
    TVipsImage other = OpenWithMagick(source, pageNo);
    if (other == nullptr || !HeaderAcceptable(other.get()) ||
        Decode(std::move(other), source, format, pageNo, bitonal, true, bitmap, info) != kImagingSuccess) {
        NoteImagingError(reason);
        return kImagingFailure;
    }
    return kImagingSuccess;
}

int LoadPageReducedOnce(const TVipsSource& source, int format, int pageNo, int boxWidth, int boxHeight,
                        TBitmap& bitmap) {
    TVipsImage image = Open(source, pageNo, TOpenOptions{.Format = format});
    if (image == nullptr || !HeaderAcceptable(image.get())) {
        return kImagingFailure;
    }
    const char* loader = nullptr;
    if (vips_image_get_string(image.get(), "vips-loader", &loader) == 0 && loader != nullptr &&
        std::string_view(loader).find("jpeg") != std::string_view::npos) {
        const bool swap = vips_image_get_orientation_swap(image.get()) != 0;
        const int width = swap ? image->Ysize : image->Xsize;
        const int height = swap ? image->Xsize : image->Ysize;
        int shrink = 1;
        while (shrink < 8 && width / (shrink * 2) >= std::max(boxWidth, 1) &&
               height / (shrink * 2) >= std::max(boxHeight, 1)) {
            shrink *= 2;
        }
        if (shrink > 1) {
            TVipsImage reduced =
                Open(source, pageNo, TOpenOptions{.Sequential = true, .Shrink = shrink, .Format = format});
            if (reduced == nullptr) {
                return kImagingFailure;
            }
            image = std::move(reduced);
        }
    }
    return Decode(std::move(image), source, format, pageNo, false, false, bitmap, nullptr);
}

}  // namespace

}  // namespace paxid
