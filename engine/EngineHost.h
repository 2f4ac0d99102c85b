// The host services the engine asks for, apart from the engine's entry points so that the stages that poll
// the host (the tempo synchronisation) need not include those.
#pragma once

namespace ferrox {

// Host services the engine needs once per block (and at resume). The effect object and test fakes implement
// it.
class EngineHost {
public:
    virtual ~EngineHost() = default;
    virtual bool isInputConnected(int input) = 0;
    virtual bool isOutputConnected(int output) = 0;
    // Time query with the tempo-valid filter; false when the host returns no record.
    virtual bool getTempo(double& bpm) = 0;
    // Time query with the musical-position-valid filter; false when the host returns no record.
    virtual bool getPpqPosition(double& ppq) = 0;
    // Called after every tempo synchronisation (the effect tells its editor). May come from the audio thread.
    virtual void tempoSynced(float tempoNorm) = 0;
};

} // namespace ferrox
