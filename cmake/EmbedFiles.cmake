# Writes OUTPUT, a C++ file that holds the files FILES (relative to BASE,
# separated by commas) as kdw::inbox::kWebAssets, each under "/" and its
# relative path: cmake -DBASE=... -DOUTPUT=... -DFILES=a,b -P EmbedFiles.cmake
string(REPLACE "," ";" FILES "${FILES}")
set(body "")
set(table "")
set(n 0)
foreach(file IN LISTS FILES)
  file(READ "${BASE}/${file}" hex HEX)
  string(LENGTH "${hex}" digits)
  math(EXPR size "${digits} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  string(REGEX REPLACE "(0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,)" "\\1\n" bytes "${bytes}")
  string(APPEND body "const unsigned char kFile${n}[] = {\n${bytes}0};\n")
  string(APPEND table "    {\"/${file}\", {reinterpret_cast<const char*>(kFile${n}), ${size}}},\n")
  math(EXPR n "${n} + 1")
endforeach()
file(WRITE "${OUTPUT}.new"
  "// Made by cmake/EmbedFiles.cmake from inbox/web/: do not edit.\n"
  "#include \"inbox/web_assets.h\"\n\nnamespace kdw::inbox {\n\nnamespace {\n\n${body}\n}  // namespace\n\n"
  "const WebAsset kWebAssets[] = {\n${table}};\nconst std::size_t kWebAssetCount = ${n};\n\n}  // namespace kdw::inbox\n")
file(COPY_FILE "${OUTPUT}.new" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.new")
