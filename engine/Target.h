// The instruction set the engine's hot loop is compiled for. The process loop and the stage code it inlines
// are built twice: once for the baseline x86-64 target and once for AVX2 with FMA (engine/CMakeLists.txt),
// and the engine picks one of the two at resume from what the processor supports (engine/Dispatch.h). The
// inline functions of the stage headers are compiled into both builds, so each build keeps them in an inline
// namespace of its own, FERROX_TARGET: the two copies never share a name, and the linker cannot hand code of
// one build to a caller of the other. The records held in EngineState stay outside it, shared by both.
#pragma once

#if !defined(FERROX_TARGET)
#define FERROX_TARGET baseline
#endif
