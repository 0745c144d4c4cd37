# Generates the host's settings header and the pages' settings module from
# the cache variables above, so both sides read the same values.
function(qb_json_string out value)
  string(REPLACE "\\" "\\\\" value "${value}")
  string(REPLACE "\"" "\\\"" value "${value}")
  set(${out} "\"${value}\"" PARENT_SCOPE)
endfunction()

foreach(var QB_APP_ID QB_UPDATE_SERVER QB_UPDATE_PUBKEY QB_SUPABASE_URL QB_SUPABASE_ANON_KEY
            QB_OSRM_URL QB_OVERPASS_PRIMARY QB_OVERPASS_MIRROR QB_NOMINATIM_URL QB_PHOTON_URL
            QB_TILE_URL QB_TILE_SUBDOMAINS QB_MAP_STYLE_URL QB_OPEN_METEO_URL QB_GOOGLE_MAPS_KEY
            QB_MAPILLARY_TOKEN)
  qb_json_string(${var}_QUOTED "${${var}}")
endforeach()

set(QB_GENERATED_DIR ${CMAKE_BINARY_DIR}/generated)
configure_file(${CMAKE_SOURCE_DIR}/src/app/build_settings.h.in ${QB_GENERATED_DIR}/build_settings.h @ONLY)
configure_file(${CMAKE_SOURCE_DIR}/web/shared/settings.js.in ${QB_GENERATED_DIR}/pages/shared/settings.js @ONLY)
