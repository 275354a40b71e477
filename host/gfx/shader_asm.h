// The shader assembler of the platform's utility library: vs_1_1, vs_2_0, vs_2_x and
// ps_1_1 to ps_1_3 assembly text to the token stream CreateVertexShader and CreatePixelShader
// take. Errors name the line and the token at fault ("line 3: unknown instruction 'mdd'").
#pragma once

#include "host/gfx/gfx_types.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace gfx {

// Assembly flags; the assembler writes the same tokens whatever they say.
enum : uint32_t {
    SHADER_DEBUG = 0x1,
    SHADER_SKIPVALIDATION = 0x2,
    SHADER_SKIPOPTIMIZATION = 0x4,
};

// A reference-counted block of bytes: the assembled tokens, or the error text.
class ShaderBuffer {
public:
    explicit ShaderBuffer(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) {}
    ShaderBuffer(const ShaderBuffer &) = delete;
    ShaderBuffer &operator=(const ShaderBuffer &) = delete;
    void *GetBufferPointer() { return bytes_.data(); }
    uint32_t GetBufferSize() const { return uint32_t(bytes_.size()); }
    uint32_t AddRef() { return ++refs_; }
    uint32_t Release();

private:
    ~ShaderBuffer() = default;
    std::vector<uint8_t> bytes_;
    uint32_t refs_ = 1;
};

// Assembles text into tokens (through the end token). False with the message of the first
// error; the tokens are then empty.
bool AssembleShaderText(const char *text, size_t length, std::vector<uint32_t> *tokens, std::string *error);

// The utility library's call: `defines` and `include` must be null (this assembler has no
// preprocessor). On success *shader holds the tokens; on failure *errors (when asked for)
// holds the message, null-terminated, and the result is ERR_INVALIDCALL.
Result AssembleShader(const char *source, uint32_t length, const void *defines, void *include, uint32_t flags,
                      ShaderBuffer **shader, ShaderBuffer **errors);

}  // namespace gfx
