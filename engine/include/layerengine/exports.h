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
GSL_API int GSL_Gob2Lay(const char* gobFile, const char* layoutFile);
GSL_API int GSL_Lay2Gob(const char* layoutFile, const char* gobFile);
GSL_API int GSL_Lays2Gob(const char* layoutFile1, const char* layoutFile2, const char* gobFile);
GSL_API int GSL_Extract_Layout(const char* gobName, const char* library, const char* layoutFile);
GSL_API int GSL_Insert_Layout(const char* library, const char* layoutFile);
GSL_API int GSL_Merge_Layouts(const char* layoutFile1, const char* layoutFile2,
                              const char* outLayoutFile);
GSL_API int GSL_Extract_Mission(const char* gobName, const char* library, const char* missionFile,
                                const char* title);
GSL_API int GSL_Extract_Mission_Head(const char* gobName, const char* library,
                                     const char* missionFile, const char* titleString,
                                     const char* sceneryLayer);
GSL_API int GSL_XML_APT(const char* xmlFile, const char* aptFile);
GSL_API int GSL_APT_XML(const char* aptFile, const char* xmlFile);

/* Library maintenance, facilities, quick-combat list, layer index, airbases
 * (plain names). */

#ifdef __cplusplus
}

/* Four functions are exported under names that also encode their parameter
 * types (C++ linkage). */
GSL_API int GSL_Merge_Gobs(const char* outGobFile, const char* gobFile1, const char* gobFile2);
GSL_API int GSL_Lay2Mis(const char* layoutFile, const char* missionFile, const char* title);

#endif

#endif /* LAYERENGINE_EXPORTS_H */
