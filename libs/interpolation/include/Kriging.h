// Ordinary kriging with a linear variogram: a small dense matrix, its LU decomposition and the
// estimator used by the gridding.
#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>
#include <vector>

class BaseException : public std::runtime_error {
public:
    explicit BaseException(const std::string& what) : std::runtime_error(what) {}
};

class NumericException : public BaseException {
public:
    NumericException() : BaseException("Numeric Exception") {}
};

class MatrixException {
public:
    explicit MatrixException(const std::string& text) : message(text) {}
    const std::string& what() const { return message; }

private:
    std::string message;
};

template <typename T>
struct TPoint3D {
    T x = 0;
    T y = 0;
    T z = 0;
};

// Row-major dense matrix owning its elements.
template <typename T>
class TMatrix {
public:
    TMatrix() = default;
    TMatrix(size_t rowCount, size_t colCount)
        : data(rowCount && colCount ? new T[rowCount * colCount]() : nullptr), rows(rowCount), cols(colCount)
    {
    }
    TMatrix(const TMatrix& other) : TMatrix(other.rows, other.cols)
    {
        for (size_t i = 0; i < rows * cols; ++i) data[i] = other.data[i];
    }
    TMatrix& operator=(const TMatrix& other)
    {
        if (this != &other) {
            TMatrix copy(other);
            std::swap(data, copy.data);
            std::swap(rows, copy.rows);
            std::swap(cols, copy.cols);
        }
        return *this;
    }
    virtual ~TMatrix()
    {
        delete[] data;
        data = nullptr;
        rows = 0;
        cols = 0;
    }
    virtual TMatrix Inverse() const { throw MatrixException("Not Implemented"); }
    virtual T Determinant() const { throw MatrixException("Not Implemented"); }

    T* operator[](size_t row) { return data + row * cols; }
    const T* operator[](size_t row) const { return data + row * cols; }
    size_t RowCount() const { return rows; }
    size_t ColCount() const { return cols; }

private:
    T* data = nullptr;
    size_t rows = 0;
    size_t cols = 0;
};

// Crout's LU decomposition in place with implicit (row-scaled) partial pivoting. `pivots`
// receives the row interchanged with each row; throws NumericException on an all-zero row.
void LUDecompose(TMatrix<double>& a, std::vector<size_t>& pivots);
// Solves a·x = b with the decomposition above; b is replaced by x.
void LUSolve(const TMatrix<double>& lu, const std::vector<size_t>& pivots, std::vector<double>& b);

// Ordinary-kriging estimate at (x, y) from the first n samples. Fewer than two samples give 0;
// an estimate outside the samples' z range (or not a number) gives the samples' mean z.
double kigingIn(std::vector<TPoint3D<double>>& samples, double x, double y, int n);

// Smallest and largest value of a non-empty list (an empty one leaves both unchanged).
void area(std::vector<double> values, double& min, double& max);

// Asks on the console for a kriging grid's width and height.
void SetGridWdith(double& width, double& height);
