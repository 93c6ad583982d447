/*
 * Accepts frames without drawing them: it counts each one and keeps its camera angles and text
 * size, while keys read as released and snapshots fail.
 */
#include "HeadlessView.h"

namespace corvena {

bool HeadlessView::open(const SceneConstants&, std::string*) { return true; }

void HeadlessView::readKeys(KeyState& keys) { keys.fill(0); }

void HeadlessView::present(const FrameContent& frame) {
  ++frames_;
  last_.cameraAzimuth = frame.cameraAzimuth;
  last_.cameraElevation = frame.cameraElevation;
  last_.textSize = frame.textSize;
}

bool HeadlessView::saveSnapshot(const std::string&) { return false; }  // there is no picture

}  // namespace corvena
