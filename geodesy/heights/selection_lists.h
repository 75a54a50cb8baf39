// Drop-down lists of selectable height models or model files. Each filler clears the caller's
// list, appends its entries (text and item data: the model id, or the running number of a file),
// appends a placeholder with item data -1 when it appended nothing, and returns whether the list
// holds an entry; a null list gives false and nothing else.
#pragma once

#include "platform/mfc/combo_box.h"

#include <cstdint>
#include <string>
#include <vector>

bool FillHeightModelCombo(CComboBox* list, int32_t first_id, int32_t keep_id, bool usable_only, bool datum_names);
bool FillGeoidModelCombo(CComboBox* list, int32_t first_id, int32_t keep_id, bool usable_only, bool datum_names);
bool FillLevelModelCombo(CComboBox* list, int32_t first_id, int32_t keep_id, bool usable_only, bool datum_names);
bool FillHeightModelComboByFormat(CComboBox* list, int32_t file_format, int32_t keep_id, bool usable_only,
                                  bool datum_names);
// The files of the folder (the current one when empty) that match each extension, extension by
// extension; the folder is searched by path (the process's working folder does not change).
bool FillFileCombo(CComboBox* list, const std::string& folder, const std::vector<std::string>& extensions,
                   bool full_path);
bool FillNoGeoidModelCombo(CComboBox* list, bool datum_names);
bool FillNoLevelModelCombo(CComboBox* list, bool datum_names);
// Both ids combined height-model ids: the geoid models, or the level models when a level part
// lies above 1000.
bool FillHeightModelCombos(CComboBox* list, int32_t first_id, int32_t keep_id, bool usable_only, bool datum_names);

std::string GetHeightModelName(int32_t id, bool datum_names);
// The model text up to and including its first " - ", then the model file's name.
std::string GetHeightModelDisplayName(int32_t id, const std::string& file, bool datum_names);
