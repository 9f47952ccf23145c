/* The layer engine's exported functions, the GSL_ family.
 *
 * Every function takes zero-terminated byte strings (paths with `\` or `/`)
 * and numbers, returns an integer (as a rule 1 for success, 0 for failure),
 * never throws, shows nothing and logs nothing. Each call holds the per-user
 * engine lock for its whole run; a call that cannot get it in time returns 0.
 */
#ifndef LAYERENGINE_EXPORTS_H
#define LAYERENGINE_EXPORTS_H

#if defined(_WIN32)
#if defined(LAYERENGINE_BUILDING)
#define GSL_API __declspec(dllexport)
#else
#define GSL_API __declspec(dllimport)
#endif
#else
#define GSL_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Tile library: add a gob file to a library, extract one gob into a gob file,
 * remove one gob. */
GSL_API int GSL_AddGob(const char* gobFile, const char* library);
GSL_API int GSL_GetGob(const char* gobName, const char* library, const char* gobFile);
GSL_API int GSL_RemGob(const char* gobName, const char* library);

/* Layouts, test missions, facility XML and APT text (plain names). */

/* Library maintenance, facilities, quick-combat list, layer index, airbases
 * (plain names). */

/* Whole libraries: merge every gob of `source` into `target`, take out of
 * `target` every gob `source` holds (both return the source's entry count),
 * gather the gobs a list names into a new library, write an empty facility
 * tile. */
GSL_API int GSL_Merge(const char* source, const char* target);
GSL_API int GSL_Split(const char* source, const char* target);
GSL_API int GSL_Extract_List(const char* listFile, const char* source, const char* target);
GSL_API int GSL_Create_Empty_Gob(const char* gobName, const char* gobFile);

/* Facility records in facility tiles. Angles in degrees (north and east
 * positive), elevation in metres. GSL_Get_Facility_Name writes at most 64
 * bytes and a zero into `out` (65 bytes) and returns the name's length. */
GSL_API int GSL_Add_Facility_To_Gob(const char* gobIn, const char* gobOut, const char* facility,
                                    const char* id, double latitude, double longitude,
                                    int elevation, double heading);
GSL_API int GSL_Add_Facility(const char* library, const char* facility, const char* id,
                             double latitude, double longitude, int elevation, double heading);
GSL_API int GSL_Remove_Facility(const char* library, const char* facility, const char* id,
                                double latitude, double longitude);
GSL_API int GSL_Get_Facility_Name(const char* gameFolder, const char* id, char* out);
GSL_API int GSL_Modify_Facility_Name(const char* gameFolder, const char* id, const char* facility);

/* Quick-combat location list (GSL_Add_QCLocation: see below). */
GSL_API int GSL_Remove_QCLocation(const char* listFile, const char* town, const char* id);
GSL_API int GSL_Remove_QCCountry(const char* listFile, const char* country);

/* Layer index rows. */
GSL_API int GSL_Add_CSV(const char* indexFile, const char* facility, const char* country,
                        const char* town, const char* name, const char* id, double latitude,
                        double longitude, int elevation, double heading);
GSL_API int GSL_Remove_CSV(const char* indexFile, const char* id);

/* Install and remove one airbase from a FAC record: the number of steps that
 * succeeded (install 0 to 3, removal 0 to 4). */
GSL_API int GSL_Add_FAC(const char* gameFolder, const char* recordFile);
GSL_API int GSL_Remove_FAC(const char* gameFolder, const char* recordFile);

#ifdef __cplusplus
}

/* Four functions are exported under names that also encode their parameter
 * types (C++ linkage). */

/* Removes from `target` every gob the list names; always 0. */
GSL_API int GSL_Split_List(const char* listFile, const char* target);
/* Adds an airbase line to the quick-combat list under its country and town. */
GSL_API int GSL_Add_QCLocation(const char* listFile, const char* country, const char* town,
                               const char* id, const char* terrain, double latitude,
                               double longitude);

#endif

#endif /* LAYERENGINE_EXPORTS_H */
