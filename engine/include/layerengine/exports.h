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

#ifdef __cplusplus
}

/* Four functions are exported under names that also encode their parameter
 * types (C++ linkage). */

#endif

#endif /* LAYERENGINE_EXPORTS_H */
