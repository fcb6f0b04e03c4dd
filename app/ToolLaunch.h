// How the main window hands project lists to a tool dialog and takes its results back.
// Tool dialogs of the three families name their members differently; the helpers below
// find the members a dialog has, so one launcher serves every tool.
#pragma once

#include <QStringList>
#include <QTextEdit>

#include <type_traits>
#include <utility>

enum class LayerKind { Las = 0, Vector = 1, Raster = 2, Table = 3 };

// Whether the dialog's ClearInputs is called before its run.
enum class ClearInputs { No, Yes };

namespace tool_launch {

template <class...>
using void_t = void;

#define OMBRIO_HAS_MEMBER(trait, member)                                               \
    template <class D, class = void>                                                   \
    struct trait : std::false_type {};                                                 \
    template <class D>                                                                 \
    struct trait<D, void_t<decltype(&D::member)>> : std::true_type {};

OMBRIO_HAS_MEMBER(HasProjectLasList, ProjectLasList)
OMBRIO_HAS_MEMBER(HasProjectVectorList, ProjectVectorList)
OMBRIO_HAS_MEMBER(HasProjectRasterList, ProjectRasterList)
OMBRIO_HAS_MEMBER(HasProjectFiles, projectFiles)
OMBRIO_HAS_MEMBER(HasLasList, lasList)
OMBRIO_HAS_MEMBER(HasResultList, ResultList)
OMBRIO_HAS_MEMBER(HasResultFiles, resultFiles)
OMBRIO_HAS_MEMBER(HasLowerResultList, resultList)
OMBRIO_HAS_MEMBER(HasOutputLog, OutputLog)
OMBRIO_HAS_MEMBER(HasOutput, output)
OMBRIO_HAS_MEMBER(HasInitComboBoxes, InitComboBoxes)
OMBRIO_HAS_MEMBER(HasInitComboBox, InitComboBox)

#undef OMBRIO_HAS_MEMBER

// Assigns a copy of one project list to the dialog member that takes lists of that kind.
template <class Dlg>
void HandList(Dlg& dlg, LayerKind kind, const QStringList& list)
{
    if constexpr (HasProjectFiles<Dlg>::value) {
        dlg.projectFiles = list;
    } else if constexpr (HasLasList<Dlg>::value) {
        dlg.lasList = list;
    } else {
        switch (kind) {
        case LayerKind::Las:
            if constexpr (HasProjectLasList<Dlg>::value) dlg.ProjectLasList = list;
            break;
        case LayerKind::Vector:
            if constexpr (HasProjectVectorList<Dlg>::value) dlg.ProjectVectorList = list;
            break;
        case LayerKind::Raster:
            if constexpr (HasProjectRasterList<Dlg>::value) dlg.ProjectRasterList = list;
            break;
        case LayerKind::Table:
            break;
        }
    }
}

// Whether the dialog has a member that takes a list of this kind. A dialog with one list
// member of no kind (`projectFiles`, `lasList`) takes one list of any kind.
template <class Dlg>
constexpr bool Takes(LayerKind kind)
{
    if (HasProjectFiles<Dlg>::value || HasLasList<Dlg>::value) return true;
    switch (kind) {
    case LayerKind::Las:
        return HasProjectLasList<Dlg>::value;
    case LayerKind::Vector:
        return HasProjectVectorList<Dlg>::value;
    case LayerKind::Raster:
        return HasProjectRasterList<Dlg>::value;
    case LayerKind::Table:
        return false;
    }
    return false;
}

// Whether every list handed to the dialog reaches one of its members.
template <class Dlg, LayerKind... Lists>
constexpr bool TakesAll()
{
    constexpr bool oneList = HasProjectFiles<Dlg>::value || HasLasList<Dlg>::value;
    return sizeof...(Lists) > 0 && (Takes<Dlg>(Lists) && ...) && (!oneList || sizeof...(Lists) == 1);
}

template <class Dlg>
constexpr bool HasResults()
{
    return HasResultList<Dlg>::value || HasResultFiles<Dlg>::value || HasLowerResultList<Dlg>::value;
}

template <class Dlg>
void FillComboBoxes(Dlg& dlg)
{
    if constexpr (HasInitComboBoxes<Dlg>::value)
        dlg.InitComboBoxes();
    else
        dlg.InitComboBox();
}

template <class Dlg>
void HandOutputLog(Dlg& dlg, QTextEdit* log)
{
    if constexpr (HasOutputLog<Dlg>::value) dlg.OutputLog = log;
    if constexpr (HasOutput<Dlg>::value) dlg.output = log;
}

template <class Dlg>
QStringList Results(const Dlg& dlg)
{
    if constexpr (HasResultList<Dlg>::value)
        return dlg.ResultList;
    else if constexpr (HasResultFiles<Dlg>::value)
        return dlg.resultFiles;
    else
        return dlg.resultList;
}

} // namespace tool_launch
