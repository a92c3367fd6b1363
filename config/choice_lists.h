#pragma once
// The five choice lists a host hands to LoadConfig, as the container keeps
// them: its own copies of the texts, at most 99 of them.
#include <string>
#include <vector>

#include "config/dorvik_api.h"

enum ChoiceListKind { kListDdns = 0, kListLanguages, kListTimeZones, kListPtz, kListSerialModels, kChoiceListCount };

using ChoiceTexts = std::vector<std::string>;

// The library's own list of a kind, for a host that hands none in.
const ChoiceTexts& BuiltInChoiceList(int kind);

// The host's list read no further than length bytes: its count clamped to
// 0 .. 99 and to the slots inside length, a null slot read as empty, each
// text at most 259 bytes. A null list or a length of 0 or less gives the
// built-in list of the kind.
ChoiceTexts CopyChoiceList(int kind, const ChoiceList* list, int length);
