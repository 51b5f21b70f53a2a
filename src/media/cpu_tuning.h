// Tells the media libraries about processor traits their own detection misses, before any
// codec or scaler picks its kernels.
#pragma once

#include <string>

// Whether vector gather loads are slower than plain loads on this processor: on every AMD core
// so far, and on Intel cores whose microcode mitigates gather data sampling (`gdsStatus` is the
// kernel's report on it, empty when there is none). Where the libraries are told so, their
// horizontal scaler uses its shuffle kernel, which gives the same pictures.
bool GathersAreSlow(const std::string &vendor, const std::string &gdsStatus);

// This processor's vendor text ("AuthenticAMD", "GenuineIntel"; empty where there is none) and
// the kernel's report on gather data sampling (empty where it makes none).
std::string CpuVendor();
std::string GatherDataSamplingStatus();

// Adds the traits above to the libraries' processor flags; needs libavutil bound.
void TuneLibraryCpuFlags();
