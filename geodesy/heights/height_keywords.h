// The codes of a height-model catalogue entry (status, calculation method, file type, coordinate
// unit, storage mode, datum), their keywords as the catalogue file stores them, their display
// texts and the predicates that class them. Keywords compare without regard to case.
#pragma once

#include <cstdint>
#include <string>

// File-type families: geographic (first axis latitude), grid coordinates (first axis easting),
// survey line, TIN.
int32_t ParseGeoidStatus(const std::string& text);
int32_t ParseCalcOption(const std::string& text);
int32_t ParseFileOption(const std::string& text);
int32_t ParseFileUnit(const std::string& text);
int32_t ParseFileType(const std::string& text);
int32_t ParseFileDatum(const std::string& text);

std::string GetStatusKeyword(int32_t code);
std::string GetCalcOptionKeyword(int32_t code);
std::string GetFileOptionKeyword(int32_t code);
std::string GetFileUnitKeyword(int32_t code);
std::string GetFileTypeKeyword(int32_t code);
std::string GetFileDatumKeyword(int32_t code);

std::string GetStatusText(int32_t code);
std::string GetCalcOptionText(int32_t code);
std::string GetFileOptionText(int32_t code);
std::string GetFileUnitText(int32_t code);
std::string GetFileTypeText(int32_t code);
std::string GetFileDatumText(int32_t code);

bool IsFixedStatus(int32_t status);
bool IsActiveStatus(int32_t status);
bool IsValidStatus(int32_t status);
bool IsInactiveStatus(int32_t status);
bool IsInvalidStatus(int32_t status);
bool IsDllMethod(int32_t method);
bool IsLinearMethod(int32_t method);
bool IsDllOrSplineMethod(int32_t method);
bool IsLineMethod(int32_t method);
bool IsTinMethod(int32_t method);
// 31, 32: the model file is given by the caller, not by the catalogue.
bool IsProjectOrTinMethod(int32_t method);
bool IsGeographicFileOption(int32_t type);
bool IsGridFileOption(int32_t type);
bool IsLineFileOption(int32_t type);
bool IsTinFileOption(int32_t type);
bool IsDllFileOption(int32_t type);
bool IsGeographicUnit(int32_t unit);
bool IsGridUnit(int32_t unit);
bool IsWgs84Datum(int32_t datum, bool strict);
bool IsGrs80Datum(int32_t datum, bool strict);

bool IsProjectModelFileName(const std::string& path);
bool IsTinModelFileName(const std::string& path);

// Storage modes: the file-open flags for text and binary.
inline constexpr int32_t kGeoidTextMode = 0x4000;
inline constexpr int32_t kGeoidBinaryMode = 0x8000;
