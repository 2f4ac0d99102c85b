// The plug-in factory: the IPluginFactory, 2 and 3 faces of one static object.
#include "vst3/Factory.h"

#include "effect/Vesk.h"
#include "vst3/Component.h"

#include <cstring>

namespace ferrox {
namespace vst3 {
namespace {

EditorFactory gMakeEditor = nullptr;

// The factory's texts: the narrow fields as they are, the UTF-16 ones widened (the texts are ASCII).
template <size_t N> void copyText(char (&out)[N], const char* text) {
    std::strncpy(out, text, N - 1);
    out[N - 1] = 0;
}

template <size_t N> void copyText(int16_t (&out)[N], const char* text) {
    size_t i = 0;
    for (; i + 1 < N && text[i]; ++i)
        out[i] = static_cast<int16_t>(static_cast<unsigned char>(text[i]));
    out[i] = 0;
}

// The one class, in any of the three class-info records.
template <class Info> void fillClassInfo(Info* info) {
    std::memset(info, 0, sizeof *info);
    std::memcpy(info->class_id, kComponentClassId, sizeof(v3_tuid));
    info->cardinality = 0x7FFFFFFF;
    copyText(info->category, kCategory);
    copyText(info->name, kEffectName);
}

// The second and third records' further fields.
template <class Info> void fillClassDetails(Info* info) {
    fillClassInfo(info);
    info->class_flags = 0; // processor and controller in one object: not distributable
    copyText(info->sub_categories, kSubCategories);
    copyText(info->vendor, kVendorString);
    copyText(info->version, kClassVersion);
    copyText(info->sdk_version, kSdkVersion);
}

v3_result V3_API queryInterface(void* self, const v3_tuid iid, void** obj) {
    if (!obj) return V3_INVALID_ARG;
    if (v3_tuid_match(iid, v3_funknown_iid) || v3_tuid_match(iid, v3_plugin_factory_iid) ||
        v3_tuid_match(iid, v3_plugin_factory_2_iid) || v3_tuid_match(iid, v3_plugin_factory_3_iid)) {
        *obj = self;
        return V3_OK;
    }
    *obj = nullptr;
    return V3_NO_INTERFACE;
}

uint32_t V3_API addRef(void*) {
    return 1;
}

uint32_t V3_API release(void*) {
    return 1;
}

v3_result V3_API getFactoryInfo(void*, v3_factory_info* info) {
    if (!info) return V3_INVALID_ARG;
    std::memset(info, 0, sizeof *info);
    copyText(info->vendor, kVendorString);
    copyText(info->email, kVendorEmail);
    info->flags = 0x10; // unicode: texts cross as UTF-16
    return V3_OK;
}

int32_t V3_API numClasses(void*) {
    return 1;
}

v3_result V3_API getClassInfo(void*, int32_t index, v3_class_info* info) {
    if (index != 0 || !info) return V3_INVALID_ARG;
    fillClassInfo(info);
    return V3_OK;
}

v3_result V3_API getClassInfo2(void*, int32_t index, v3_class_info_2* info) {
    if (index != 0 || !info) return V3_INVALID_ARG;
    fillClassDetails(info);
    return V3_OK;
}

v3_result V3_API getClassInfoUtf16(void*, int32_t index, v3_class_info_3* info) {
    if (index != 0 || !info) return V3_INVALID_ARG;
    fillClassDetails(info);
    return V3_OK;
}

v3_result V3_API setHostContext(void*, v3_funknown**) {
    return V3_OK;
}

v3_result V3_API createInstance(void*, const v3_tuid classId, const v3_tuid iid, void** instance) {
    if (!instance) return V3_INVALID_ARG;
    *instance = nullptr;
    if (!classId || !v3_tuid_match(classId, kComponentClassId)) return V3_NO_INTERFACE;
    return createComponent(gMakeEditor, iid, instance);
}

const v3_plugin_factory_cpp kFactoryFaces = {
    {queryInterface, addRef, release},
    {getFactoryInfo, numClasses, getClassInfo, createInstance},
    {getClassInfo2},
    {getClassInfoUtf16, setHostContext},
};
const v3_plugin_factory_cpp* const kFactory = &kFactoryFaces;

} // namespace

v3_plugin_factory_3** pluginFactory(EditorFactory makeEditor) {
    static const bool once = (gMakeEditor = makeEditor, true);
    (void)once;
    return reinterpret_cast<v3_plugin_factory_3**>(const_cast<v3_plugin_factory_cpp**>(&kFactory));
}

} // namespace vst3
} // namespace ferrox
