/*
 * Starts from fixed defaults with nothing realised. A setter that changes a value drops the old
 * parameter block and marks the object dirty; the next Apply then builds a new block from the
 * fields and clears the mark.
 */
#include "draw/dwr_param.h"

namespace zy {

namespace {

// What the text engine reports as its default rendering parameters.
constexpr fl32 kDefaultGamma = 1.8f;
constexpr fl32 kDefaultContrast = 0.5f;
constexpr fl32 kDefaultCTLevel = 1.0f;

}  // namespace

TDWRParam::TDWRParam(TTarget* target, THandle)
    : TD2DItem(target),
      FCTLevel(kDefaultCTLevel),
      FContrast(kDefaultContrast),
      FGamma(kDefaultGamma),
      FPixGeom(pgRGB),
      FRendMode(rmDefault) {}

TDWRParam::~TDWRParam() { Drop(); }

void TDWRParam::Drop() {
  if (!FI) return;
  FDirty = true;
  FI.reset();
}

void TDWRParam::Apply() {
  if (!FDirty) return;
  FI = std::make_unique<TParams>(TParams{FGamma, FContrast, FCTLevel, FPixGeom, FRendMode});
  FDirty = false;
}

}  // namespace zy
