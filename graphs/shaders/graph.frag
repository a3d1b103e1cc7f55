#version 330 core
uniform vec4 color;
in float Pos_y;
out vec4 frag_color;

void main()
{
    if (isnan(Pos_y))
        frag_color = vec4(1.0, 0.0, 0.0, 1.0);
    else
        frag_color = color;
}
