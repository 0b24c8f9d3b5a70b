#include "XVRes.h"

#include <algorithm>
#include <iterator>

namespace {

struct Entry {
    int id;
    const char16_t* text;
};

// Sorted by id.
constexpr Entry kTexts[] = {
    {24016, u"PC-Vestra 환경 설정 종료"},
    // The face name of the small dialogs' captions.
    {24042, u"Noto Sans CJK KR"},
    // The settings window's title: a second start finds the first one by it.
    {24114, u"PC-Vestra 보호 환경 설정"},
    // One place for the name of the page module that failed.
    {24115, u"설정 페이지 모듈 %s 을(를) 불러올 수 없습니다."},
    {24119, u"PC-Vestra 설정 패키지 (*.xvs)|*.xvs|모든 파일 (*.*)|*.*||"},
    // Yes leaves the settings window open; its next close asks nothing, saves nothing and
    // applies nothing.
    {24318,
     u"설정 마법사를 시작하면 환경 설정 창은 열린 채로 남습니다. 이후 이 창을 닫을 때는 아무것도 "
     u"묻지 않으며, 변경 내용을 저장하지 않고 적용하지도 않습니다.\n계속하시겠습니까?"},
    {24319, u"Copyright (C) PC-Vestra. 모든 권리 보유."},
    {24326,
     u"변경한 설정을 저장하고 적용하시겠습니까?\n\n[예] 저장 후 종료\n[아니요] 저장하지 않고 "
     u"종료\n[취소] 설정 화면으로 돌아가기"},
};

static_assert(std::is_sorted(std::begin(kTexts), std::end(kTexts),
                             [](const Entry& a, const Entry& b) { return a.id < b.id; }));

}  // namespace

const char16_t* LoadStringDLLW(int id) {
    const auto it = std::lower_bound(std::begin(kTexts), std::end(kTexts), id,
                                     [](const Entry& e, int key) { return e.id < key; });
    if (it == std::end(kTexts) || it->id != id) return u"";
    return it->text;
}
