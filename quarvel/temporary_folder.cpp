/*
 * Asks the core for its folder once, when it is constructed.
 */
#include "quarvel/temporary_folder.h"

#include "core/game_paths.h"

TemporaryFolder::TemporaryFolder(QObject* owner) : QObject(owner), folder_(quarvel::ChooseTempFolder()) {}
