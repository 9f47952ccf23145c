// The exported functions as C++ calls, for our own programs. Each runs
// exactly as its GSL_ function runs (the engine lock held for the whole call,
// the door of the game folders it writes, no exception let out) and returns
// the integer that function returns beside the Status that tells why it fell
// short. The GSL_ functions are these calls cut down to the integer, so a
// program that shows the reason shows the one the call met, not a second
// look at the files afterwards.
#pragma once

#include "layer/status.h"

namespace layer::exported {

// Tile library.
Counted AddGob(const char* gobFile, const char* library);
Counted GetGob(const char* gobName, const char* library, const char* gobFile);
Counted RemGob(const char* gobName, const char* library);

// Layouts, test missions, facility XML and APT text.
Counted Gob2Lay(const char* gobFile, const char* layoutFile);
Counted Lay2Gob(const char* layoutFile, const char* gobFile);
Counted Lays2Gob(const char* layoutFile1, const char* layoutFile2, const char* gobFile);
Counted ExtractLayout(const char* gobName, const char* library, const char* layoutFile);
Counted InsertLayout(const char* library, const char* layoutFile);
Counted MergeLayouts(const char* layoutFile1, const char* layoutFile2, const char* outLayoutFile);
Counted MergeGobs(const char* outGobFile, const char* gobFile1, const char* gobFile2);
Counted ExtractMission(const char* gobName, const char* library, const char* missionFile,
                       const char* title);
Counted ExtractMissionHead(const char* gobName, const char* library, const char* missionFile,
                           const char* titleString, const char* sceneryLayer);
Counted Lay2Mis(const char* layoutFile, const char* missionFile, const char* title);
Counted XmlToApt(const char* xmlFile, const char* aptFile);
Counted AptToXml(const char* aptFile, const char* xmlFile);

// Whole libraries.
Counted Merge(const char* source, const char* target);
Counted Split(const char* source, const char* target);
Counted ExtractList(const char* listFile, const char* source, const char* target);
Counted SplitList(const char* listFile, const char* target);
Counted CreateEmptyGob(const char* gobName, const char* gobFile);

// Facility records.
Counted AddFacilityToGob(const char* gobIn, const char* gobOut, const char* facility, const char* id,
                         double latitude, double longitude, int elevation, double heading);
Counted AddFacility(const char* library, const char* facility, const char* id, double latitude,
                    double longitude, int elevation, double heading);
Counted RemoveFacility(const char* library, const char* facility, const char* id, double latitude,
                       double longitude);
Counted GetFacilityName(const char* gameFolder, const char* id, char* out);
Counted ModifyFacilityName(const char* gameFolder, const char* id, const char* facility);

// Quick-combat list and layer index.
Counted AddQCLocation(const char* listFile, const char* country, const char* town, const char* id,
                      const char* terrain, double latitude, double longitude);
Counted RemoveQCLocation(const char* listFile, const char* town, const char* id);
Counted RemoveQCCountry(const char* listFile, const char* country);
Counted AddCSV(const char* indexFile, const char* facility, const char* country, const char* town,
               const char* name, const char* id, double latitude, double longitude, int elevation,
               double heading);
Counted RemoveCSV(const char* indexFile, const char* id);

// Install and removal from a FAC record: the steps done.
Counted AddFac(const char* gameFolder, const char* recordFile);
Counted RemoveFac(const char* gameFolder, const char* recordFile);

}  // namespace layer::exported
