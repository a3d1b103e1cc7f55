#pragma once

// Holder of the filter enumerations shared with QML: QML names the values as
// FilterClassWrapper.FilterClassLine etc. and passes them as plain integers.

#include <QObject>
#include <QtQml/qqmlregistration.h>

class FilterClassWrapper : public QObject {
    Q_OBJECT
    QML_ELEMENT
public:
    enum FilterClassEnum {
        FilterClassLowPass,
        FilterClassHighPass,
        FilterClassLine,
        FilterClassNotch,
        FilterClassUnknown
    };
    Q_ENUM(FilterClassEnum)

    enum FilterTypeEnum {
        FilterTypeButterworth,
        FilterTypeChebyshev,
        FilterTypeUnknown
    };
    Q_ENUM(FilterTypeEnum)

    FilterClassWrapper() = default;
};

using FilterClass = FilterClassWrapper::FilterClassEnum;
using FilterType = FilterClassWrapper::FilterTypeEnum;
