// What an editor asks of its effect beyond the preset system (readouts, meter peaks, the tempo, the host's
// kind), and the factory that makes an editor for an effect. The effect implements the services; the plug-in
// module hands it the editor library's factory, so neither library needs the other.
#pragma once

#include "resources/PanelPlacements.h"

namespace vst {
class AEffEditor;
}

namespace ferrox {

class CPresetSystemEffect;
class EditorHooks;

class EditorServices {
public:
    // Editor thread, once when the editor is made.
    virtual bool isAUAdapterHost() = 0;
    // Editor thread; never blocks. t is the normalised tempo (bpm - 30) / 370; not a number is ignored.
    virtual void setTempoNormalized(float t) = 0;
    virtual float getTempoNormalized() = 0;
    // The readouts and the meter: editor thread, no lock, never block.
    // Fills the readout of a parameter index (or kTagTempo, the tempo); an index without a readout writes
    // nothing, the fraction indices write only numerator and denominator.
    virtual void getDisplayInfo(int& value, int& pointPos, int index, bool& showSign, int& mode,
                                int& numerator, int& denominator) = 0;
    // 1 left delay, 2 right delay, 4 LFO: the synchronised value before limiting lies beyond its limit.
    virtual bool isSyncTimeOutOfRange(int which) = 0;
    // Largest magnitude per channel since the last call; then starts new peaks.
    virtual void readAndResetPeaks(float& left, float& right) = 0;

protected:
    // The editor never owns its effect.
    ~EditorServices() = default;
};

// Construction thread of the effect, with its lock held. Makes an editor for effect and its services (one
// object seen through its two faces): *editorOut receives the object the dispatcher drives (the effect takes
// ownership), the answer is the same object's hooks. Both null when no editor can be made; the effect then
// runs without one. A null factory means no editor at all.
using EditorFactory = EditorHooks* (*)(CPresetSystemEffect& effect, EditorServices& services,
                                       vst::AEffEditor** editorOut);

} // namespace ferrox
