/*
 * Chooses the temporary folder once, at construction, and keeps it.
 */
#include "ttempfolder.h"

#include "core/game_paths.h"

TTempFolder::TTempFolder(QObject* owner) : QObject(owner), folder_(quarvel::ChooseTempFolder()) {}
