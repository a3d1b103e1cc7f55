#version 330 core
// Grid and cursor: vertices are in content coordinates (-1 bottom, +1 top);
// ndcA/ndcB map the visible window of the content onto the viewport.
layout(location = 0) in vec3 pos;
uniform float ndcA;
uniform float ndcB;
out float Pos_y;

void main()
{
    gl_Position = vec4(pos.x, ndcA * pos.y + ndcB, 0.0, 1.0);
    Pos_y = 0.0;
}
