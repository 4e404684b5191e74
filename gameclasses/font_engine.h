#pragma once
// The font engine behind the game's Font and GlyphVector classes: font faces
// opened with FreeType, fallback faces found through fontconfig, code points
// shaped into positioned glyphs and glyph runs rasterised into 8-bit coverage.
// Faces are shared by objects on any guest thread, so all FreeType work runs
// inside a Session, which holds the engine's one lock.
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

struct FT_FaceRec_;
struct FT_LibraryRec_;

// Largest em size and coverage bitmap the engine makes, in pixels; the game's
// sizes arrive as floats and are refused above these.
constexpr float kMaxEmSize = 4096.0f;
constexpr int64_t kMaxBitmapSide = 32768;
constexpr int64_t kMaxBitmapArea = int64_t{1} << 26;

class FontEngine;

// One open face with the style simulations it is drawn with; made and
// destroyed only inside a Session.
struct FontFace {
  FontFace() = default;
  ~FontFace();
  FontFace(const FontFace&) = delete;
  FontFace& operator=(const FontFace&) = delete;

  FT_FaceRec_* ft = nullptr;
  uint16_t unitsPerEm = 1000;
  bool bold = false;
  bool italic = false;
};

// The native state of one Java Font object.
struct FontState {
  explicit FontState(std::shared_ptr<FontEngine> engine) : engine(std::move(engine)) {}
  ~FontState();
  FontState(const FontState&) = delete;
  FontState& operator=(const FontState&) = delete;

  // Pixels per design unit of the primary face.
  float DesignScale() const { return unitsPerEm == 0 ? 0.016f : size / unitsPerEm; }

  std::shared_ptr<FontEngine> engine;
  std::unique_ptr<FontFace> face;
  bool bold = false;
  bool italic = false;
  float size = 16;
  float widthScale = 1;
  float ascent = 12;
  float descent = 4;
  float height = 16;
  float leading = 0;
  uint16_t unitsPerEm = 1000;
  float spaceAdvance = 4;
};

struct ShapedGlyph {
  const FontFace* face = nullptr;  // none for a special space
  uint16_t unitsPerEm = 1000;
  uint16_t glyph = 0;
  float advance = 0;
};

// Pixels, y growing downwards, right and bottom exclusive.
struct PixelRect {
  int32_t left = 0;
  int32_t top = 0;
  int32_t right = 0;
  int32_t bottom = 0;
};

// The float ink box of a glyph list; `inked` is false when no glyph has ink.
struct InkBox {
  bool inked = false;
  float left = 1e9f;
  float top = 1e9f;
  float right = -1e9f;
  float bottom = -1e9f;
};

// Families asked of fontconfig: the defaults stand in for a game font file
// that does not exist, the fallbacks give code points the font lacks.
struct FontFamilies {
  std::vector<std::string> defaults;
  std::vector<std::string> fallbacks;
};
FontFamilies DefaultFontFamilies();

// Code points that take no room and draw nothing.
bool IsInvisibleCodepoint(uint32_t cp);
// Width of a space the face may lack, in space advances; 0 for other code points.
float SpecialSpaceWidth(uint32_t cp);
// Float to int for pixel sizes and positions, clamped first.
int32_t ClampToInt(double v);

class FontEngine {
 public:
  explicit FontEngine(FontFamilies families = DefaultFontFamilies());
  ~FontEngine();
  FontEngine(const FontEngine&) = delete;
  FontEngine& operator=(const FontEngine&) = delete;

  // Replaces the fallback families and forgets the fallback faces opened so far.
  void SetFallbackFamilies(std::vector<std::string> families);

  class Session {
   public:
    explicit Session(FontEngine& engine) : engine_(engine), lock_(engine.lock_) {}

    // Opens `path` (or the default face when it does not exist) into `state`.
    bool OpenFontFace(FontState& state, const std::string& path, bool bold, bool italic, float size, float widthScale);
    // Positioned glyphs of the code points; answers the total advance.
    float ShapeText(const FontState& state, const std::vector<uint32_t>& codePoints, std::vector<ShapedGlyph>& out);
    // The ink box of shaped glyphs laid from pen 0.
    InkBox MeasureInk(const FontState& state, const std::vector<ShapedGlyph>& glyphs);
    // Rasterises the glyphs from (originX, originY), combining runs by maximum.
    bool RenderGlyphRun(const FontState& state, const std::vector<ShapedGlyph>& glyphs, float originX, float originY,
                        PixelRect& rect, std::vector<uint8_t>& bitmap, float scale);
    // The fallback faces of one style, built on first use.
    const std::vector<std::unique_ptr<FontFace>>& FallbackFaces(bool bold, bool italic);

   private:
    bool RasterizeGlyphs(const FontState& state, const FontFace& face, const std::vector<uint16_t>& glyphs,
                         const std::vector<float>& advances, float originX, float originY, PixelRect& rect,
                         std::vector<uint8_t>& bitmap, float scale);

    FontEngine& engine_;
    std::lock_guard<std::mutex> lock_;
  };

 private:
  friend struct FontState;
  friend class Session;
  std::unique_ptr<FontFace> OpenFace(const std::string& path, int index, bool bold, bool italic);
  std::string ResolveFamilyLocked(const std::string& family, int* index);

  // Guards FreeType, fontconfig, the fallback lists and every FontState's face.
  std::mutex lock_;
  FT_LibraryRec_* library_ = nullptr;
  FontFamilies families_;
  bool fallbackBuilt_[4] = {};
  std::vector<std::unique_ptr<FontFace>> fallbacks_[4];
};
