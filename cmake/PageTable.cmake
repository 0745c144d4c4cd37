# qb_page_table(target overlay_dir): a library holding the embedded page
# table built from web/, the vendored npm files and the generated settings.
# An overlay folder (test pages) is added last and wins on equal keys.
function(qb_page_table target overlay)
  # Globbed here, so page tables made in other folders (the test hosts)
  # also rebuild when a page changes.
  file(GLOB_RECURSE QB_WEB_FILES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/web/*)
  set(out ${CMAKE_BINARY_DIR}/generated/${target})
  set(stage ${CMAKE_BINARY_DIR}/pages)
  set(extra "")
  set(extra_deps "")
  if(overlay)
    set(stage ${CMAKE_BINARY_DIR}/pages-${target})
    set(extra --overlay ${overlay})
    file(GLOB_RECURSE extra_deps CONFIGURE_DEPENDS ${overlay}/*)
  endif()
  add_custom_command(
    OUTPUT ${out}/pages.bin ${out}/pages.gperf ${out}/page_blobs.cpp ${out}/pages_blob.S
    COMMAND embed-pages --web ${CMAKE_SOURCE_DIR}/web --generated ${QB_GENERATED_DIR}/pages
            --node-modules ${CMAKE_SOURCE_DIR}/node_modules --stage ${stage} --out ${out} ${extra}
    DEPENDS embed-pages ${QB_WEB_FILES} ${extra_deps} ${QB_GENERATED_DIR}/pages/shared/settings.js
            ${CMAKE_SOURCE_DIR}/package-lock.json
    COMMENT "Embedding the page table (${target})"
    VERBATIM)
  add_custom_command(
    OUTPUT ${out}/pages_lookup.hpp
    COMMAND ${GPERF} --output-file=${out}/pages_lookup.hpp ${out}/pages.gperf
    DEPENDS ${out}/pages.gperf
    VERBATIM)
  set_source_files_properties(${out}/pages_blob.S PROPERTIES OBJECT_DEPENDS ${out}/pages.bin)
  add_library(${target} STATIC
    ${CMAKE_SOURCE_DIR}/src/app/page_table.cpp
    ${out}/page_blobs.cpp
    ${out}/pages_blob.S
    ${out}/pages_lookup.hpp)
  target_include_directories(${target} PRIVATE ${out})
  target_link_libraries(${target} PUBLIC qb_app PkgConfig::BROTLI)
endfunction()
