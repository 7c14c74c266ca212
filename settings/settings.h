// The settings file "KDW.ini", read and written only through the host's
// profile service. Every key with a default is read by Read-or-default: when
// the service cannot read it, the default takes its place and is written
// back. Settings are never validated.
#pragma once

#include <cstddef>
#include <cstdint>

#include "settings/export_job.h"

namespace veldra::settings {

inline constexpr const char* kSettingsFile = "KDW.ini";

// Read-or-default of a text ("%s") into `room` bytes (terminator included);
// a longer value is cut to the room.
void ReadOrDefault(const char* section, const char* key, char* dest, std::size_t room, const char* fallback);
// Read-or-default of a 16-bit number ("%d").
void ReadOrDefault(const char* section, const char* key, int16_t& dest, int fallback);
// Read-or-default of a 32-bit number ("%ld").
void ReadOrDefault(const char* section, const char* key, int32_t& dest, long fallback);

// Plain read of a text key ("%s"); false when the service could not read it.
bool ReadText(const char* section, const char* key, char* dest, std::size_t room);
// Plain write of a text key ("%s"); the result is the service's, not looked at.
void WriteText(const char* section, const char* key, const char* value);

// The ten DaneExp keys, then the seven ParametryFTP keys, in their order.
void LoadExportSettings(ExportJob& job);
void LoadFtpSettings(ExportJob& job);

// The shop code for file names (kod_KDW_sklepu), read afresh on every call.
void ReadShopCode(char (&code)[8]);
// The shop code for the INFO line (kodSklepu).
void ReadInfoShopCode(char (&code)[8]);

}  // namespace veldra::settings
