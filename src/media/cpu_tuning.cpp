#include "media/cpu_tuning.h"

#include <fstream>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

#include "media/ffapi.h"

std::string CpuVendor() {
#if defined(__x86_64__) || defined(__i386__)
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  if (!__get_cpuid(0, &eax, &ebx, &ecx, &edx)) return {};
  char vendor[12];
  for (int i = 0; i < 4; ++i) {
    vendor[i] = char(ebx >> (8 * i));
    vendor[4 + i] = char(edx >> (8 * i));
    vendor[8 + i] = char(ecx >> (8 * i));
  }
  return std::string(vendor, sizeof vendor);
#else
  return {};
#endif
}

std::string GatherDataSamplingStatus() {
  std::ifstream in("/sys/devices/system/cpu/vulnerabilities/gather_data_sampling");
  std::string line;
  std::getline(in, line);
  return line;
}

bool GathersAreSlow(const std::string &vendor, const std::string &gdsStatus) {
  // Measured on an AMD family 1Ah core: 720p to 640 x 480 bicubic takes 0.57 ms a picture with
  // the gather kernel and 0.39 ms without. The mitigation makes each gather wait on microcode.
  if (vendor == "AuthenticAMD") return true;
  if (vendor == "GenuineIntel") return gdsStatus.rfind("Mitigation", 0) == 0;
  return false;
}

void TuneLibraryCpuFlags() {
  if (!GathersAreSlow(CpuVendor(), GatherDataSamplingStatus())) return;
  ff.av_force_cpu_flags(ff.av_get_cpu_flags() | AV_CPU_FLAG_SLOW_GATHER);
}
