# Builds named files into a target, for forms::LoadResource.
#   forms_embed_resources(TARGET NAME1 FILE1 NAME2 FILE2 ...)
set(FORMS_EMBED_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/EmbedFile.cmake)

function(forms_embed_resources target)
  set(pairs ${ARGN})
  set(sources "")
  set(declarations "")
  set(table "")
  while(pairs)
    list(POP_FRONT pairs name file)
    set(out ${CMAKE_CURRENT_BINARY_DIR}/embedded/${name}.cpp)
    add_custom_command(
      OUTPUT ${out}
      COMMAND ${CMAKE_COMMAND} -DNAME=${name} -DINPUT=${file} -DOUTPUT=${out} -P ${FORMS_EMBED_SCRIPT}
      DEPENDS ${file} ${FORMS_EMBED_SCRIPT}
      COMMENT "Embedding ${name}")
    list(APPEND sources ${out})
    string(APPEND declarations
           "extern const std::uint8_t resource_${name}[];\nextern const std::size_t resource_${name}_size;\n")
    string(APPEND table "        {\"${name}\", {resource_${name}, resource_${name}_size}},\n")
  endwhile()
  set(index ${CMAKE_CURRENT_BINARY_DIR}/embedded/${target}_index.cpp)
  file(CONFIGURE OUTPUT ${index} @ONLY CONTENT
"// Generated: the table of resources built into this program.
#include \"forms/Object.h\"
#include \"forms/Resources.h\"

#include <cstddef>
#include <string>
#include <utility>

${declarations}
namespace forms {
std::span<const std::uint8_t> LoadResource(std::string_view name) {
    static const std::pair<std::string_view, std::span<const std::uint8_t>> table[] = {
${table}    };
    for (const auto& [entry, bytes] : table)
        if (entry == name)
            return bytes;
    throw EInvalidGraphic(\"No resource named \" + std::string(name));
}
} // namespace forms
")
  target_sources(${target} PRIVATE ${sources} ${index})
endfunction()
