# Every library comes from Debian packages that scripts/setup installs.
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(SQLite3 REQUIRED)
find_package(OpenSSL REQUIRED)
find_package(CURL REQUIRED)
find_package(nlohmann_json 3 REQUIRED)
find_package(box2d REQUIRED)
find_package(Boost 1.74 REQUIRED)
find_package(ICU REQUIRED COMPONENTS uc i18n)
find_package(PNG REQUIRED)
pkg_check_modules(SDL2 REQUIRED IMPORTED_TARGET sdl2)
pkg_check_modules(SDL2_TTF REQUIRED IMPORTED_TARGET SDL2_ttf)
pkg_check_modules(SDL2_MIXER REQUIRED IMPORTED_TARGET SDL2_mixer)
pkg_check_modules(EPOXY REQUIRED IMPORTED_TARGET epoxy)
pkg_check_modules(TURBOJPEG REQUIRED IMPORTED_TARGET libturbojpeg)

add_library(varnhold_deps_engine INTERFACE)
add_library(varnhold::deps_engine ALIAS varnhold_deps_engine)
target_link_libraries(varnhold_deps_engine INTERFACE
  PkgConfig::SDL2 PkgConfig::SDL2_TTF PkgConfig::SDL2_MIXER PkgConfig::EPOXY PkgConfig::TURBOJPEG
  box2d::box2d SQLite::SQLite3 CURL::libcurl nlohmann_json::nlohmann_json OpenSSL::Crypto
  ICU::uc ICU::i18n PNG::PNG Threads::Threads)

add_library(varnhold_deps_backend INTERFACE)
add_library(varnhold::deps_backend ALIAS varnhold_deps_backend)
target_link_libraries(varnhold_deps_backend INTERFACE
  Boost::headers SQLite::SQLite3 OpenSSL::SSL OpenSSL::Crypto nlohmann_json::nlohmann_json
  CURL::libcurl Threads::Threads)
