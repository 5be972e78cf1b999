# The hall page (dist/hall): its own files and the MQTT client library's browser bundle as the library ships it
# (mqtt's dist/mqtt.min.js), installed by npm from the committed lock file with its integrity hashes, so that every
# build bundles the same bytes; npm takes them from its cache when it has them.
include(GNUInstallDirs)
find_program(QUV_NPM npm)
if(NOT QUV_NPM)
    message(FATAL_ERROR "npm is needed for the hall page's MQTT client (scripts/install-deps installs it)")
endif()
set(quv_hall_src ${PROJECT_SOURCE_DIR}/dist/hall)
set(QUV_HALL_DIR ${PROJECT_BINARY_DIR}/hall)
set(quv_hall_npm ${PROJECT_BINARY_DIR}/hall-npm)
add_custom_command(OUTPUT ${QUV_HALL_DIR}/vendor/mqtt.min.js ${QUV_HALL_DIR}/vendor/mqtt.LICENSE.md
    COMMAND ${CMAKE_COMMAND} -E make_directory ${quv_hall_npm} ${QUV_HALL_DIR}/vendor
    COMMAND ${CMAKE_COMMAND} -E copy ${quv_hall_src}/package.json ${quv_hall_src}/package-lock.json ${quv_hall_npm}
    COMMAND ${QUV_NPM} ci --prefix ${quv_hall_npm} --ignore-scripts --omit=dev --no-audit --no-fund --prefer-offline
            --loglevel=error
    COMMAND ${CMAKE_COMMAND} -E copy ${quv_hall_npm}/node_modules/mqtt/dist/mqtt.min.js ${QUV_HALL_DIR}/vendor/
    COMMAND ${CMAKE_COMMAND} -E copy ${quv_hall_npm}/node_modules/mqtt/LICENSE.md
            ${QUV_HALL_DIR}/vendor/mqtt.LICENSE.md
    DEPENDS ${quv_hall_src}/package.json ${quv_hall_src}/package-lock.json
    COMMENT "Installing the hall page's MQTT client from the lock file")
set(quv_hall_files)
foreach(file index.html hall.css hall.js)
    add_custom_command(OUTPUT ${QUV_HALL_DIR}/${file}
        COMMAND ${CMAKE_COMMAND} -E copy ${quv_hall_src}/${file} ${QUV_HALL_DIR}/${file}
        DEPENDS ${quv_hall_src}/${file})
    list(APPEND quv_hall_files ${QUV_HALL_DIR}/${file})
endforeach()
add_custom_target(hall_page ALL DEPENDS ${quv_hall_files} ${QUV_HALL_DIR}/vendor/mqtt.min.js)
install(DIRECTORY ${QUV_HALL_DIR}/ DESTINATION ${CMAKE_INSTALL_DATADIR}/quvdesk/hall)
